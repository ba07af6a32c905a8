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

}  // namespace velmora::test
