/*
 * Builds a ZIP archive with libzip, which pulls file contents from one kind of callback source and
 * pushes the finished archive into another. Adding entries only registers them: a FileSource
 * remembers a path, and its file is opened and read when finish closes the archive. The compressed
 * bytes then go through Sink, which gathers them in a buffer and writes them at explicit offsets
 * into the caller's descriptor. Sink and the string that records an unreadable file's path belong
 * to the writer, so the writer must outlive the libzip archive that points into them.
 */
#include "backup/zip_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fmt/format.h>
#include <zip.h>

namespace velmora::backup {

namespace {

constexpr std::size_t kSinkBuffer = 1 << 20;
// MS-DOS date word of 1980-01-01 (time word 0 is 00:00:00).
constexpr zip_uint16_t kDosDate1980 = 0x0021;

std::string zip_error_text(zip_error_t* error) { return zip_error_strerror(error); }

// Loops because pwrite may write less than asked; after a signal the same piece is tried again.
// The offset is explicit, so the descriptor's own position is neither used nor moved.
Status write_all_at(int fd, const char* data, std::size_t len, std::uint64_t offset) {
    while (len > 0) {
        const ssize_t n = ::pwrite(fd, data, len, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error::from_errno("writing the archive", errno);
        }
        data += n;
        len -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return {};
}

// One file's bytes, opened when libzip first reads them.
struct FileSource {
    std::string path;
    std::uint64_t size = 0;
    int fd = -1;
    zip_error_t error{};
    // Points at the writer's failed_path_, which lets finish tell a file that could not be read
    // from a failure to write the archive.
    std::string* failed_path = nullptr;

    // Returns the -1 that libzip takes as failure; libzip then fetches the stored error with
    // ZIP_SOURCE_ERROR.
    zip_int64_t fail(int zip_code, int sys_errno) {
        zip_error_set(&error, zip_code, sys_errno);
        if (failed_path) *failed_path = path;
        return -1;
    }

    static zip_int64_t callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* self = static_cast<FileSource*>(user);
        switch (cmd) {
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_READABLE;
        case ZIP_SOURCE_OPEN: {
            // O_NOFOLLOW makes the open fail when the last component is a symbolic link, even if
            // it became one after the file was listed.
            self->fd = ::open(self->path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (self->fd < 0) return self->fail(ZIP_ER_OPEN, errno);
            struct stat st {};
            if (::fstat(self->fd, &st) != 0) return self->fail(ZIP_ER_OPEN, errno);
            // A descriptor left open by this failure or the one before is closed in
            // ZIP_SOURCE_FREE.
            if (!S_ISREG(st.st_mode)) return self->fail(ZIP_ER_OPEN, EINVAL);
            ::posix_fadvise(self->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
            return 0;
        }
        case ZIP_SOURCE_READ:
            while (true) {
                const ssize_t n = ::read(self->fd, data, len);
                if (n >= 0) return n;
                if (errno != EINTR) return self->fail(ZIP_ER_READ, errno);
            }
        case ZIP_SOURCE_CLOSE:
            if (self->fd >= 0) ::close(self->fd);
            // Reset so that ZIP_SOURCE_FREE does not close the same number again, which may belong
            // to another file by then.
            self->fd = -1;
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &self->error);
            if (!st) return -1;
            zip_stat_init(st);
            // The size comes from add_file and not from fstat, since libzip may ask for it while
            // the file is not open.
            st->size = self->size;
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error, data, len);
        case ZIP_SOURCE_FREE:
            if (self->fd >= 0) ::close(self->fd);
            zip_error_fini(&self->error);
            // libzip owns this object once its source exists, and this is its last call; self must
            // not be touched afterwards.
            delete self;
            return 0;
        default:
            zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

}  // namespace

// The archive's destination: the caller's descriptor behind a write buffer,
// with the seeks libzip makes to complete each local header.
struct ZipWriter::Sink {
    int fd = -1;
    std::uint64_t pos = 0;   // where the next byte goes
    std::uint64_t size = 0;  // bytes of archive so far
    // The buffer holds the bytes from buffer_start on that are not in the file yet. During a
    // contiguous run pos equals buffer_start + buffer.size().
    std::uint64_t buffer_start = 0;
    std::vector<char> buffer;
    zip_error_t error{};

    bool flush() {
        if (buffer.empty()) return true;
        if (auto st = write_all_at(fd, buffer.data(), buffer.size(), buffer_start); !st) {
            zip_error_set(&error, ZIP_ER_WRITE, errno ? errno : EIO);
            return false;
        }
        buffer_start += buffer.size();
        buffer.clear();
        return true;
    }

    zip_int64_t write(const void* data, zip_uint64_t len) {
        // The buffer can hold only one contiguous run, so a write elsewhere first empties it and
        // starts a new run at pos.
        if (pos != buffer_start + buffer.size()) {
            if (!flush()) return -1;
            buffer_start = pos;
        }
        const auto* bytes = static_cast<const char*>(data);
        buffer.insert(buffer.end(), bytes, bytes + len);
        pos += len;
        // Rewriting earlier bytes must not shrink the archive: with size 5000, a seek to 0 and a
        // write of 30 bytes leave pos at 30 and size at 5000.
        size = std::max(size, pos);
        if (buffer.size() >= kSinkBuffer && !flush()) return -1;
        return static_cast<zip_int64_t>(len);
    }

    static zip_int64_t callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* self = static_cast<Sink*>(user);
        switch (cmd) {
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        case ZIP_SOURCE_STAT: {
            // A new, empty archive: libzip reads nothing of it.
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &self->error);
            if (!st) return -1;
            zip_stat_init(st);
            st->size = 0;
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_READ:
        case ZIP_SOURCE_TELL:
        case ZIP_SOURCE_SEEK:
        // The writer owns the Sink, so nothing is freed here. The neighbouring commands are
        // answered because the writable set announced above includes them.
        case ZIP_SOURCE_FREE:
        case ZIP_SOURCE_REMOVE:
            return 0;
        case ZIP_SOURCE_BEGIN_WRITE:
            self->pos = self->size = self->buffer_start = 0;
            self->buffer.clear();
            // Before a write the buffer holds fewer than 1048576 bytes, so a piece of up to 65536
            // fits without growing it.
            self->buffer.reserve(kSinkBuffer + 65536);
            if (::ftruncate(self->fd, 0) != 0) {
                zip_error_set(&self->error, ZIP_ER_WRITE, errno);
                return -1;
            }
            return 0;
        case ZIP_SOURCE_WRITE:
            return self->write(data, len);
        case ZIP_SOURCE_SEEK_WRITE: {
            // Buffered bytes belong to the old position and must reach the file before
            // buffer_start moves.
            if (!self->flush()) return -1;
            const zip_int64_t to = zip_source_seek_compute_offset(self->pos, self->size, data, len, &self->error);
            if (to < 0) return -1;
            self->pos = self->buffer_start = static_cast<std::uint64_t>(to);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return static_cast<zip_int64_t>(self->pos);
        case ZIP_SOURCE_COMMIT_WRITE:
            return self->flush() ? 0 : -1;
        case ZIP_SOURCE_ROLLBACK_WRITE:
            // Drops only what is still buffered; bytes flushed earlier stay in the file.
            self->buffer.clear();
            return 0;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error, data, len);
        default:
            zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

Result<std::unique_ptr<ZipWriter>> ZipWriter::create(int fd) {
    std::unique_ptr<ZipWriter> writer(new ZipWriter());
    writer->fd_ = fd;
    writer->sink_ = std::make_unique<Sink>();
    writer->sink_->fd = fd;
    zip_error_init(&writer->sink_->error);

    zip_error_t error;
    zip_error_init(&error);
    // The source keeps a raw pointer to the Sink, which is why the Sink sits on the heap at a
    // fixed address.
    zip_source_t* src = zip_source_function_create(&Sink::callback, writer->sink_.get(), &error);
    if (!src) {
        Error e(zip_error_text(&error));
        zip_error_fini(&error);
        return e;
    }
    writer->archive_ = zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!writer->archive_) {
        zip_source_free(src);
        Error e(zip_error_text(&error));
        zip_error_fini(&error);
        return e;
    }
    zip_error_fini(&error);
    return writer;
}

ZipWriter::~ZipWriter() {
    // The archive goes first: discarding it frees its source, which still calls into the Sink.
    // After finish archive_ is null and this is skipped.
    if (archive_) zip_discard(archive_);
    if (sink_) zip_error_fini(&sink_->error);
}

Status ZipWriter::set_entry_attributes(std::int64_t index, std::uint32_t mode, const std::string& name) {
    const auto i = static_cast<zip_uint64_t>(index);
    // The mode belongs in the upper 16 bits, so 0100644 (0x81A4) is stored as 0x81A40000.
    if (zip_file_set_external_attributes(archive_, i, 0, ZIP_OPSYS_UNIX, mode << 16) != 0 ||
        zip_file_set_dostime(archive_, i, 0, kDosDate1980, 0) != 0) {
        return Error(zip_strerror(archive_)).context(fmt::format("adding {}", name));
    }
    return {};
}

Status ZipWriter::add_folder(const std::string& name) {
    const zip_int64_t index = zip_dir_add(archive_, name.c_str(), ZIP_FL_ENC_UTF_8);
    if (index < 0) return Error(zip_strerror(archive_)).context(fmt::format("adding {}/", name));
    // Counted before the attributes are set, because the entry is in the archive even if that step
    // fails.
    ++entries_;
    return set_entry_attributes(index, kZipFolderMode, name + "/");
}

Status ZipWriter::add_file(const std::string& name, const std::filesystem::path& source, std::uint64_t size) {
    auto* file = new FileSource{source.string(), size};
    zip_error_init(&file->error);
    file->failed_path = &failed_path_;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_function_create(&FileSource::callback, file, &error);
    if (!src) {
        // No source exists to send ZIP_SOURCE_FREE, so the object is deleted by hand.
        delete file;
        Error e(zip_error_text(&error));
        zip_error_fini(&error);
        return e;
    }
    zip_error_fini(&error);
    const zip_int64_t index = zip_file_add(archive_, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // libzip takes over the source only when adding succeeds, which it does not for a name
        // already in the archive. Freeing the source also deletes file through its callback, so a
        // delete here would be a second one.
        zip_source_free(src);
        return Error(zip_strerror(archive_)).context(fmt::format("adding {}", name));
    }
    ++entries_;
    if (zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kZipDeflateLevel) != 0) {
        return Error(zip_strerror(archive_)).context(fmt::format("adding {}", name));
    }
    return set_entry_attributes(index, kZipFileMode, name);
}

Status ZipWriter::finish() {
    zip* archive = archive_;
    // Cleared at once, because each path below disposes of the archive and the destructor must not
    // do so again.
    archive_ = nullptr;
    if (entries_ == 0) {
        // libzip writes nothing at all for an archive without entries;
        // an empty archive is just its end-of-central-directory record.
        zip_discard(archive);
        // The remaining 18 bytes are zero: no entries, no central directory and no comment.
        const char eocd[22] = {'P', 'K', 5, 6};
        if (::ftruncate(fd_, 0) != 0) return Error::from_errno("emptying the archive", errno);
        return write_all_at(fd_, eocd, sizeof eocd, 0);
    }
    if (zip_close(archive) != 0) {
        // A failed zip_close leaves the archive allocated. Its message is copied before the
        // discard frees it.
        Error e(zip_strerror(archive));
        zip_discard(archive);
        if (!failed_path_.empty()) return std::move(e).context(fmt::format("reading {}", failed_path_));
        return e;
    }
    return {};
}

}  // namespace velmora::backup
