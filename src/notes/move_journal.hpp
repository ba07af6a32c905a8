// How the note manager reports each completed rename or move, so that the
// sync can repeat the move in Drive instead of deleting and uploading.
#pragma once

#include "notes/paths.hpp"

namespace velmora::notes::manager {

class MoveJournal {
public:
    virtual ~MoveJournal() = default;

    // Called at most once per successful rename or move, after the change
    // on disk, while the I/O lock is held. Must not fail the caller: an
    // implementation reports its own errors (logs them).
    virtual void record_move(const paths::RelPath& old_path, const paths::RelPath& new_path) = 0;
};

}  // namespace velmora::notes::manager
