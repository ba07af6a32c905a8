// Reading a ZIP archive entry by entry, with each entry's data measured
// as it is read rather than trusted from its header.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "utils/result.hpp"

struct zip;

namespace velmora::backup {

// The largest entry that is read (and restored), 512 MiB.
inline constexpr std::uint64_t kMaxEntryBytes = 512ull * 1024 * 1024;

struct ZipEntry {
    std::uint64_t index = 0;
    std::string name;           // decoded to UTF-8; empty when it can't be
    std::uint64_t size = 0;     // uncompressed size as the archive records it
    std::uint32_t unix_mode = 0;  // 0 when the entry records no Unix mode
    bool is_folder() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
    bool is_symlink() const { return (unix_mode & 0120000) == 0120000; }
};

// An entry whose data can't be trusted (CRC mismatch, broken deflate data,
// more or fewer bytes than recorded, encryption or a method this reader
// lacks); `reason` says which. Such an entry is left out, never written.
struct DamagedEntry {
    std::string reason;
};

using EntryData = std::variant<std::string, DamagedEntry>;

class ZipReader {
public:
    enum class Failure : std::uint8_t { NotZip = 1 };
    // "opening {path}" when the file can't be opened, "not a valid ZIP
    // file" (of kind Failure::NotZip) when it isn't one, each with the cause.
    static Result<std::unique_ptr<ZipReader>> open(const std::filesystem::path& path);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    std::uint64_t count() const;
    Result<ZipEntry> entry(std::uint64_t index) const;
    // The entry's data, read to its end but never more than its recorded
    // size (at most kMaxEntryBytes). An I/O failure of the archive itself
    // is an error.
    Result<EntryData> read(const ZipEntry& entry) const;
    // The same data handed to `sink` in pieces of at most 64 KiB as they
    // are decompressed, so that no entry is ever held whole. Returns the
    // damage found (the pieces already handed over must then be thrown
    // away), none when the data are whole, or an error: the archive's I/O
    // failure or the first error `sink` returned.
    using ChunkSink = std::function<Status(std::string_view)>;
    Result<std::optional<DamagedEntry>> read_chunks(const ZipEntry& entry, const ChunkSink& sink) const;

private:
    ZipReader() = default;
    zip* archive_ = nullptr;
};

}  // namespace velmora::backup
