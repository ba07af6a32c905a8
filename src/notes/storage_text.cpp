// Note bytes <-> text, whole-file reads and binary-file detection.
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "notes/storage.hpp"
#include "utils/hash.hpp"
#include "utils/utf8.hpp"
#include "utils/uuid.hpp"

namespace velmora::notes::storage {

namespace {
constexpr std::string_view kBom = "\xEF\xBB\xBF";
}

std::string temp_name() {
    std::string name(TEMP_PREFIX);
    name += utils::new_uuid_simple();
    return name;
}

DecodedText decode_text(std::string_view bytes) {
    DecodedText out;
    // The hash is taken before the mark is stripped: for EF BB BF 41 the text is `A`, but the hash
    // covers all four bytes.
    out.sha256 = utils::sha256_hex(bytes);
    std::string_view body = bytes;
    if (body.starts_with(kBom)) {
        out.had_bom = true;
        body.remove_prefix(kBom.size());
    }
    out.text = utils::to_utf8_lossy(body, &out.lossy);
    return out;
}

// Passing the had_bom that decode_text() remembered keeps a note's mark across a read and a write.
std::string encode_text(std::string_view text, bool with_bom) {
    std::string out;
    out.reserve(text.size() + (with_bom ? kBom.size() : 0));
    if (with_bom) out.append(kBom);
    out.append(text);
    return out;
}

Result<std::string> read_bytes(const std::filesystem::path& path) {
    const auto fail = [&](int err) { return Error::from_errno("reading " + path.string(), err); };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    std::string data;
    struct stat st;
    // The size only saves reallocations. The loop below reads to the end whatever fstat() said, so
    // a file that grows or reports size 0 is still read whole.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        data.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A signal can interrupt the read before any byte arrives; that is no failure, so the
            // read is tried again.
            if (errno == EINTR) continue;
            // errno is saved first because close() may overwrite it.
            const int err = errno;
            ::close(fd);
            return fail(err);
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

Result<DecodedText> read_text(const std::filesystem::path& path) {
    auto bytes = read_bytes(path);
    if (!bytes) return std::move(bytes).error();
    return decode_text(*bytes);
}

bool is_binary_extension(std::string_view name) {
    static constexpr std::array<std::string_view, 24> kBinary = {
        "7z",  "gz",  "so",  "db",  "zip", "rar",  "tar",  "png",  "jpg",  "gif",   "bmp",  "ico",
        "pdf", "exe", "dll", "bin", "mp3", "mp4",  "mov",  "jpeg", "webp", "docx", "dylib", "sqlite"};
    const auto ext = paths::extension_of(name);
    // A name without an extension, or with nothing after the dot, does not count as binary.
    // `Photo.PNG` gives `.PNG`, loses the dot and is lowered to `png`, which is in the list.
    if (!ext || ext->size() <= 1) return false;
    std::string lower(ext->substr(1));
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    for (auto b : kBinary)
        if (lower == b) return true;
    return false;
}

}  // namespace velmora::notes::storage
