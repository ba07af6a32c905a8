// The bookkeeping of a pass's Drive requests, committed in few
// transactions.
//
// What a finished request leaves behind (the mirror row, the entry, its
// pending row gone) is written into a transaction that stays open until
// the next pending rows are written; they then commit together. Creations
// write the pending rows of a whole group before the first of its
// requests (creation_group.cpp), so their results stay held across the
// group's later requests, for at most the holder's age limit: past it,
// they commit before the next request, so that another connection waiting
// to write (the note manager's journal) is never kept waiting long.
// A crash before a commit loses only results whose pending rows committed
// before their requests went out, and the next run's recovery settles
// those as it settles any request whose answer never came.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "sync/database/connection.hpp"

namespace velmora::sync::engine {

// The moments of a pass at which Drive or the notes folder has moved
// ahead of sync.db, for tests that stop the program there.
enum class BookkeepingStep {
    PendingDurable,  // a pending row committed; its request not yet sent
    ResultHeld,      // a request's result written, not yet committed
    LocalChanged,    // the notes folder changed (a note written, moved or
                     // trashed, a folder made); its entry not yet written
};

// Called at each step when set; tests end the process there.
extern std::function<void(BookkeepingStep)> bookkeeping_hook;
void reach(BookkeepingStep step);

class HeldWrites {
public:
    // Holding starts at begin_holding and ends at end_holding, which
    // commits; outside, every write commits at once.
    void begin_holding();
    Status end_holding();
    bool holding() const { return holding_; }

    // Runs `body` in the held transaction (begun when none is open) while
    // holding, else in a transaction of its own. A failing body undoes only
    // its own writes.
    Status write(database::Connection& db, const std::function<Status()>& body);
    // Commits what is held; nothing to do when nothing is. When the commit
    // fails, what was held is gone: lost() then tells the run to stop
    // before a later pass plans the same work again.
    Status commit();
    bool lost() const { return lost_; }
    // How long held writes may stay uncommitted; commit_when_due commits
    // them once their transaction has been open that long.
    void set_age_limit(std::chrono::steady_clock::duration limit) { age_limit_ = limit; }
    Status commit_when_due();

private:
    Status write_nested(database::Connection& db, const std::function<Status()>& body);

    bool holding_ = false;
    bool lost_ = false;
    std::optional<database::Transaction> open_;
    std::chrono::steady_clock::time_point opened_at_;  // of open_
    std::chrono::steady_clock::duration age_limit_ = std::chrono::steady_clock::duration::max();
};

}  // namespace velmora::sync::engine
