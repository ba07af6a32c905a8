/*
 * Walks the relative path one folder at a time, holding each folder open while the next component
 * is opened in it. A path swapped for a link during the walk therefore can't redirect it:
 * O_NOFOLLOW refuses the link, and folders already open stay the same ones.
 */
#include "legacy/read_beneath.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.hpp"

namespace velmora::legacy {

using platform::UniqueFd;

Result<std::string> read_beneath(const std::filesystem::path& root, const notes::paths::RelPath& rel) {
    UniqueFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return Error::from_errno("opening folder " + root.string(), errno);
    std::string_view rest = rel.str();
    for (auto slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/')) {
        const std::string component(rest.substr(0, slash));
        UniqueFd next(::openat(dir.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) return Error::from_errno("opening folder " + component, errno);
        dir = std::move(next);
        rest.remove_prefix(slash + 1);
    }
    const std::string name(rest);
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the type check
    // below then refuses it.
    UniqueFd file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) return Error::from_errno("opening " + name, errno);
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) return Error::from_errno("reading " + name, errno);
    if (!S_ISREG(st.st_mode)) return Error("not a regular file");
    std::string bytes;
    // The size is only a hint; the loop reads to the end even if the file has grown.
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    while (true) {
        const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error::from_errno("reading " + name, errno);
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace velmora::legacy
