// Writing a ZIP archive (deflate at level 6) into a file the caller opened.
//
// Every entry gets the MS-DOS time 1980-01-01 00:00 and a Unix mode in its
// external attributes (files 0100644, folders 040755); nothing of the
// notes' own times or permissions is recorded. File contents are read only
// when the archive is finished, each file opened then (never through a
// symbolic link) and streamed into the deflater.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "utils/result.hpp"

struct zip;

namespace velmora::backup {

inline constexpr std::uint32_t kZipFileMode = 0100644;
inline constexpr std::uint32_t kZipFolderMode = 040755;
inline constexpr int kZipDeflateLevel = 6;

class ZipWriter {
public:
    // Starts an empty archive written into `fd` from its current start.
    // The caller keeps owning the descriptor.
    static Result<std::unique_ptr<ZipWriter>> create(int fd);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // A folder entry named `name` + "/", stored without data.
    Status add_folder(const std::string& name);
    // A file entry whose data are the bytes of `source` when the archive
    // is finished; `size` is the size the caller saw when listing it.
    Status add_file(const std::string& name, const std::filesystem::path& source, std::uint64_t size);
    // Writes every entry and the central directory. The writer can't be
    // used afterwards; its errors name what failed (a file that can't be
    // read, a write error of the archive).
    Status finish();

    struct Sink;

private:
    ZipWriter() = default;
    Status set_entry_attributes(std::int64_t index, std::uint32_t mode, const std::string& name);

    zip* archive_ = nullptr;
    std::unique_ptr<Sink> sink_;
    std::size_t entries_ = 0;
    std::string failed_path_;  // the file whose reading failed, if any
    int fd_ = -1;
};

}  // namespace velmora::backup
