#include "sync/database/checkpoints.hpp"

#include <sqlite3.h>

namespace velmora::sync::database {

CheckpointsPutOff::CheckpointsPutOff(Connection& conn) : conn_(conn) {
    if (conn_.is_open()) (void)sqlite3_wal_autocheckpoint(conn_.handle(), kPutOffCheckpointPages);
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
