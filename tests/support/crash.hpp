// Crashes at an exact step: the operation runs in a child process that
// ends abruptly (no clean-up, no destructors) when it reaches the step;
// the test then starts afresh on the files the child left behind.
#pragma once

#include <functional>

namespace velmora::test {

// Runs `operation` in a child process that ends the moment an item is
// parked half-way through a case-only rename. True when the child ended
// there; false when it finished the operation or failed otherwise.
bool crashed_while_parked(const std::function<void()>& operation);

// Runs `operation` in a child process that ends at the `nth` (from 1)
// bookkeeping step of the sync's requests, of either kind: a pending row
// just committed before its request, or a request's result written but
// not yet committed. True when the child ended there; false when it
// finished the operation first (or failed otherwise).
bool crashed_at_bookkeeping_step(unsigned nth, const std::function<void()>& operation);

// Runs `operation` in a child process that ends at the `nth` (from 1)
// change that the sync makes to the notes folder (a note written, moved or
// trashed, a folder made), before the change is recorded in sync.db. True
// when the child ended there.
bool crashed_after_local_change(unsigned nth, const std::function<void()>& operation);

}  // namespace velmora::test
