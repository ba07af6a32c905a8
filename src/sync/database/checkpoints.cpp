#include "sync/database/checkpoints.hpp"

#include <sqlite3.h>

namespace velmora::sync::database {

namespace {

constexpr const char* kKeepLogSize = "PRAGMA journal_size_limit = 4194304";
static_assert(kLogBytesKept == 4194304, "kKeepLogSize names kLogBytesKept");

}  // namespace

CheckpointsPutOff::CheckpointsPutOff(Connection& conn) : conn_(conn) {
    if (!conn_.is_open()) return;
    (void)conn_.exec(kKeepLogSize);
    (void)sqlite3_wal_autocheckpoint(conn_.handle(), kPutOffCheckpointPages);
}

CheckpointsPutOff::~CheckpointsPutOff() {
    if (!conn_.is_open()) return;
    (void)sqlite3_wal_autocheckpoint(conn_.handle(), kCheckpointPages);
    // Inside a transaction the checkpoint could not copy what it holds;
    // the next automatic one does.
    if (sqlite3_get_autocommit(conn_.handle()) != 0)
        (void)sqlite3_wal_checkpoint_v2(conn_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

}  // namespace velmora::sync::database
