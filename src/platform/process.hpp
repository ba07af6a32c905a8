// Child processes started from an argument vector (never through a
// shell); the program is looked up on the search path. Standard streams
// are inherited.
#pragma once

#include <string>
#include <vector>

#include "utils/result.hpp"

namespace velmora::platform {

// Starts the program and returns at once; the child is reaped by the
// system. A failure to start it is the error.
Status spawn_detached(const std::vector<std::string>& argv);

// Starts the program and waits for it; a failure to start it, or an exit
// other than status 0, is the error.
Status run_and_wait(const std::vector<std::string>& argv);

}  // namespace velmora::platform
