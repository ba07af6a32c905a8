// When sync.db's write-ahead log is copied back into the database file.
//
// SQLite checkpoints on its own once the log passes 1,000 pages, inside
// the commit that passed it, and each checkpoint syncs both files. A pass
// that commits once per Drive request would do that every hundred or so
// requests, copying the same index pages again each time; while a pass
// acts, the checkpoints are put off to a larger log and one runs when it
// ends. Committed transactions are exactly as durable either way: the log
// is replayed when the file is next opened after a crash. The log file
// does not stay at the size a pass grew it to: the first commit after a
// checkpoint that emptied it cuts it back to kLogBytesKept.
#pragma once

#include "sync/database/connection.hpp"

namespace velmora::sync::database {

// The log size at which SQLite checkpoints on its own (its default).
inline constexpr int kCheckpointPages = 1000;
// The log size at which it checkpoints while checkpoints are put off.
inline constexpr int kPutOffCheckpointPages = 8192;
// The size the log file is cut back to once a checkpoint emptied it.
inline constexpr long long kLogBytesKept = 4LL << 20;

// Puts off the automatic checkpoints of `conn` from its making to its end,
// which restores them and checkpoints what the log holds without waiting
// for readers. A failed pragma leaves the checkpoints as they were: it
// costs time, never data, so it is not an error.
class CheckpointsPutOff {
public:
    explicit CheckpointsPutOff(Connection& conn);
    ~CheckpointsPutOff();
    CheckpointsPutOff(const CheckpointsPutOff&) = delete;
    CheckpointsPutOff& operator=(const CheckpointsPutOff&) = delete;

private:
    Connection& conn_;
};

}  // namespace velmora::sync::database
