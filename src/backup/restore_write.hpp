// Writing one restored note whose bytes arrive in pieces: they go to a
// temporary file beside the target, which takes the target's name only
// when every piece is in and flushed. Readers see the old file or the
// whole new one, never a part, and no note is ever held whole in memory.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "utils/result.hpp"

namespace velmora::backup {

class StagedFile {
public:
    // Creates a fresh temporary file in the target's folder, which must
    // exist. It gets `mode` when given, otherwise it takes over the
    // permission bits of a regular file at the target, so that a private
    // note stays private. "writing {target}".
    static Result<StagedFile> create(const std::filesystem::path& target, std::optional<mode_t> mode = std::nullopt);

    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    // Removes the temporary file unless it was committed.
    ~StagedFile();

    Status append(std::string_view bytes);
    // Flushes and closes the file, renames it over the target and flushes
    // the folder. On failure the target is untouched and the temporary
    // file gone.
    Status commit();

private:
    StagedFile(std::filesystem::path target, std::filesystem::path temp, int fd)
        : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}
    Error failed(int err);
    void discard();

    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
};

}  // namespace velmora::backup
