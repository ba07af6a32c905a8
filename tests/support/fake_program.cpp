/*
 * Writes a shell script that logs its arguments, puts its directory first on PATH, and reads the
 * log back by polling. PATH belongs to the whole process, so overlapping instances must be
 * destroyed in reverse order for the original to return. The log is appended to and not removed,
 * so reusing a directory and name also brings back earlier calls.
 */
#include "support/fake_program.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace velmora::test {

namespace fs = std::filesystem;

FakeProgram::FakeProgram(const fs::path& dir, const std::string& name, int exit_status) {
    fs::create_directories(dir);
    log_ = dir / (name + ".calls");
    const fs::path script = dir / name;
    {
        std::ofstream out(script);
        // Each call appends its arguments and a separator line, then the
        // file is complete once "--end--" is written.
        out << "#!/bin/sh\n"
            << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log_.string() << "'; done\n"
            << "printf -- '--end--\\n' >> '" << log_.string() << "'\n"
            << "exit " << exit_status << "\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    const char* old = std::getenv("PATH");
    old_path_ = old ? old : "";
    const std::string path = dir.string() + ":" + old_path_;
    setenv("PATH", path.c_str(), 1);
}

FakeProgram::~FakeProgram() { setenv("PATH", old_path_.c_str(), 1); }

std::vector<std::vector<std::string>> FakeProgram::calls(int wait_ms) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        std::vector<std::vector<std::string>> out;
        std::ifstream in(log_);
        std::string line;
        std::vector<std::string> cur;
        // Arguments not yet followed by the separator belong to a call still being written and are
        // left out.
        while (std::getline(in, line)) {
            if (line == "--end--") {
                out.push_back(cur);
                cur.clear();
            } else {
                cur.push_back(line);
            }
        }
        // The wait ends at the first complete call, so later ones may still be missing; a wait of
        // zero reads once.
        if (!out.empty() || std::chrono::steady_clock::now() >= deadline) return out;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace velmora::test
