// One step's database writes in one deferred transaction, with the
// engine's error conversions.
#pragma once

#include "sync/database/connection.hpp"
#include "sync/engine/sync_error.hpp"

namespace velmora::sync::engine {

// Runs `body` (returning Status) inside one transaction: a BEGIN or COMMIT
// failure is SyncError::from_sqlite, a body failure SyncError::from; the
// transaction is rolled back unless committed.
template <class Body>
SyncStatus write_in_transaction(database::Connection& db, Body&& body) {
    auto tx = database::Transaction::begin(db, database::TxMode::Deferred);
    if (!tx) return SyncError::from_sqlite(tx.error());
    if (auto st = body(); !st) return SyncError::from(st.error());
    if (auto st = tx->commit(); !st) return SyncError::from_sqlite(st.error());
    return {};
}

}  // namespace velmora::sync::engine
