/*
 * Opens an archive through libzip, describes its entries by index and streams an entry's
 * decompressed bytes to a callback. The reader owns the libzip archive; the ZipEntry that entry
 * fills in drives read_chunks, and read only gathers those pieces into one string. Trouble with
 * the medium comes back as an error, while bad data in one entry comes back as a DamagedEntry
 * value, so a caller can go on with the other entries.
 */
#include "backup/zip_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>
#include <zip.h>

#include "utils/utf8.hpp"

namespace velmora::backup {

namespace {

// Failures of the medium rather than of one entry's data.
bool is_io_failure(int zip_code) {
    return zip_code == ZIP_ER_READ || zip_code == ZIP_ER_SEEK || zip_code == ZIP_ER_MEMORY ||
           zip_code == ZIP_ER_INTERNAL || zip_code == ZIP_ER_CLOSE;
}

struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

Result<std::unique_ptr<ZipReader>> ZipReader::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error::from_errno(fmt::format("opening {}", path.string()), errno);
    zip_error_t error;
    zip_error_init(&error);
    // Start 0 and length -1 make the source span the whole file. Once created it owns the stream,
    // and with it fd, so the later failure path frees the source and must not close fd itself.
    zip_source_t* src = zip_source_filep_create(::fdopen(fd, "rb"), 0, -1, &error);
    if (!src) {
        ::close(fd);
        Error e = Error(zip_error_strerror(&error)).context(fmt::format("opening {}", path.string()));
        zip_error_fini(&error);
        return e;
    }
    zip* archive = zip_open_from_source(src, ZIP_RDONLY, &error);
    if (!archive) {
        zip_source_free(src);
        Error e = Error(Failure::NotZip, zip_error_strerror(&error)).context("not a valid ZIP file");
        zip_error_fini(&error);
        return e;
    }
    zip_error_fini(&error);
    std::unique_ptr<ZipReader> reader(new ZipReader());
    reader->archive_ = archive;
    return reader;
}

ZipReader::~ZipReader() {
    if (archive_) zip_discard(archive_);
}

std::uint64_t ZipReader::count() const {
    const zip_int64_t n = zip_get_num_entries(archive_, 0);
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

Result<ZipEntry> ZipReader::entry(std::uint64_t index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, index, 0, &st) != 0) return Error(zip_strerror(archive_));
    ZipEntry e;
    e.index = index;
    // Names without the UTF-8 flag are decoded from CP437; a flagged name
    // that isn't valid UTF-8 can't be decoded and stays empty.
    if (const char* name = zip_get_name(archive_, index, ZIP_FL_ENC_GUESS); name && utils::is_valid_utf8(name)) {
        e.name = name;
    }
    // Without a recorded size the entry counts as 0 bytes long, so read_chunks reports any data in
    // it as damage.
    e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive_, index, 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX) {
        // The upper half holds the Unix mode: 0x81A40000 gives 0x81A4, which is 0100644.
        e.unix_mode = attributes >> 16;
    }
    return e;
}

Result<std::optional<DamagedEntry>> ZipReader::read_chunks(const ZipEntry& entry, const ChunkSink& sink) const {
    using Damage = std::optional<DamagedEntry>;
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive_, entry.index, 0));
    if (!file) {
        zip_error_t* error = zip_get_error(archive_);
        if (is_io_failure(zip_error_code_zip(error))) return Error(zip_error_strerror(error));
        return Damage(DamagedEntry{zip_error_strerror(error)});
    }
    const std::uint64_t limit = std::min(entry.size, kMaxEntryBytes);
    std::uint64_t total = 0;
    std::string chunk(64 * 1024, '\0');
    while (true) {
        const zip_int64_t n = zip_fread(file.get(), chunk.data(), chunk.size());
        if (n < 0) {
            zip_error_t* error = zip_file_get_error(file.get());
            if (is_io_failure(zip_error_code_zip(error))) return Error(zip_error_strerror(error));
            return Damage(DamagedEntry{zip_error_strerror(error)});
        }
        // The loop goes on to a read that reports the end, even when all recorded bytes are in,
        // because libzip compares the CRC only there.
        if (n == 0) break;
        // Checked before the sink sees the piece. With 100000 bytes recorded and two reads of
        // 65536, the second would make 131072, so the sink has received only the first.
        if (total + static_cast<std::uint64_t>(n) > limit) {
            return Damage(DamagedEntry{entry.size > kMaxEntryBytes ? "larger than 512 MiB" : "more data than recorded"});
        }
        total += static_cast<std::uint64_t>(n);
        if (Status s = sink(std::string_view(chunk.data(), static_cast<std::size_t>(n))); !s) return std::move(s).error();
    }
    if (total != entry.size) return Damage(DamagedEntry{"less data than recorded"});
    return Damage();
}

Result<EntryData> ZipReader::read(const ZipEntry& entry) const {
    std::string data;
    data.reserve(std::min(entry.size, kMaxEntryBytes));
    auto damage = read_chunks(entry, [&](std::string_view piece) -> Status {
        data.append(piece);
        return {};
    });
    if (!damage) return std::move(damage).error();
    // The outer result carries I/O errors, the inner optional the damage; the partly filled string
    // is dropped in both cases.
    if (*damage) return EntryData(std::move(**damage));
    return EntryData(std::move(data));
}

}  // namespace velmora::backup
