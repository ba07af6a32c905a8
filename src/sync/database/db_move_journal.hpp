// The note store's move journal over sync.db: every rename or move that
// the note manager completes is appended to `local_moves`, to be replayed
// onto the sync entries by the next planning pass. The open conflicts rows
// follow the move at once.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "notes/move_journal.hpp"
#include "notes/paths.hpp"
#include "sync/database/connection.hpp"
#include "utils/result.hpp"

namespace velmora::sync::database {

class DbMoveJournal final : public notes::manager::MoveJournal {
public:
    // Takes a connection from `open`; it is used only behind this
    // journal's own mutex.
    explicit DbMoveJournal(Connection conn) : conn_(std::move(conn)) {}

    // Opens a connection of its own to the database at `path`.
    static Result<std::unique_ptr<DbMoveJournal>> open(const std::filesystem::path& path);

    // Appends (from, to, now) and moves the note and copy paths of the open
    // conflicts rows with it, in one transaction. The move on disk has
    // already happened, so a failure is logged (warn,
    // "velmora::sync::database") and not returned.
    void record_move(const notes::paths::RelPath& from, const notes::paths::RelPath& to) override;

private:
    std::mutex mu_;
    Connection conn_;
};

}  // namespace velmora::sync::database
