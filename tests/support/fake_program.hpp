// Stand-ins for external programs (xdg-open, ...): a script put first on
// the search path that records its arguments, one per line, and exits
// with a chosen status.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::test {

class FakeProgram {
public:
    // Installs `name` in `dir` (created) and puts `dir` first on PATH for
    // this process.
    FakeProgram(const std::filesystem::path& dir, const std::string& name, int exit_status = 0);
    ~FakeProgram();

    // The arguments of each call so far (waits up to `wait_ms` for the
    // first call, for programs started without waiting).
    std::vector<std::vector<std::string>> calls(int wait_ms = 0) const;

private:
    std::filesystem::path log_;
    std::string old_path_;
};

}  // namespace velmora::test
