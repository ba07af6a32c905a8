// The bookkeeping of a pass's Drive requests, committed in few
// transactions.
//
// What a finished request leaves behind (the mirror row, the entry, its
// pending row gone) is written into a transaction that stays open until
// the next request's pending row is written; both then commit together, so
// a pass that creates notes one after another commits once per note.
// Nothing is held across a Drive request: the holder commits before each
// one. A crash before that commit loses only results whose pending rows
// committed before their requests went out, and the next run's recovery
// settles those as it settles any request whose answer never came.
#pragma once

#include <functional>
#include <optional>

#include "sync/database/connection.hpp"

namespace velmora::sync::engine {

// The two moments of the batched bookkeeping, for tests that stop the
// program there.
enum class BookkeepingStep {
    PendingDurable,  // a pending row committed; its request not yet sent
    ResultHeld,      // a request's result written, not yet committed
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

private:
    Status write_nested(database::Connection& db, const std::function<Status()>& body);

    bool holding_ = false;
    bool lost_ = false;
    std::optional<database::Transaction> open_;
};

}  // namespace velmora::sync::engine
