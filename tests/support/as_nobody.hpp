// Running a check without the power to ignore file permissions, for tests
// that need a file the program cannot read.
#pragma once

#include <functional>
#include <string>

namespace velmora::testing {

// The unprivileged user the check runs as when the tests run as root.
inline constexpr unsigned kNobodyId = 65534;

// Runs `check` as is when the tests run unprivileged, else in a child
// process that first drops to kNobodyId. `check` returns an empty text on
// success, else what went wrong; the result is that text, "skip: ..." when
// privileges could not be dropped, or a note that the child did not finish.
std::string run_without_privileges(const std::function<std::string()>& check);

}  // namespace velmora::testing
