// A fresh private folder for one test, removed with its contents at the end.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view rel) const { return path_ / rel; }

private:
    std::filesystem::path path_;
};

// Writes bytes to a file (creating its folders); aborts the test on failure.
void write_file(const std::filesystem::path& p, std::string_view bytes);
// The whole content of a file, or "<missing>" when it cannot be read.
std::string read_file(const std::filesystem::path& p);

}  // namespace velmora::test
