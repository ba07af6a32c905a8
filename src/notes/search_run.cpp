// The "search" thread: one document, or a walk of the notes folder in
// byte order of names, reading each text file whole.
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "notes/names.hpp"
#include "notes/search.hpp"
#include "notes/storage.hpp"
#include "utils/log.hpp"

namespace velmora::notes::search {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Reads the open file whole into buf (which only ever grows, so that it
// is not cleared again for every file); returns the length read, or
// nothing on a read error.
std::optional<std::size_t> read_all(int fd, std::string& buf, std::size_t expected) {
    if (buf.size() < std::max<std::size_t>(expected, 4096)) buf.resize(std::max<std::size_t>(expected, 4096));
    std::size_t got = 0;
    while (true) {
        if (got == buf.size()) buf.resize(buf.size() * 2);
        ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) return got;
        got += static_cast<std::size_t>(n);
    }
}

class FolderRun {
public:
    FolderRun(std::uint64_t id, const SearchScope::Folder& scope, std::string_view query,
              bool ignore_case, const utils::Sender<SearchEvent>& tx, const RepaintFn& repaint,
              const std::atomic<bool>& cancel)
        : id_(id), scope_(scope), query_(query), ignore_case_(ignore_case), tx_(tx),
          repaint_(repaint), cancel_(cancel) {}

    void run() {
        int fd = ::open(scope_.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) walk(fd, scope_.root);
        // Open documents that are not on disk yet: searched after the walk,
        // counted in the hits but not in the files.
        for (const auto& [path, text] : scope_.open_docs) {
            if (total_ >= MAX_HITS) break;
            if (seen_docs_.count(path)) continue;
            total_ += search_text(path, text);
        }
        if (total_ >= MAX_HITS) truncated_ = true;
        flush();
        tx_.send(SearchEvent{SearchEvent::Done{id_, total_, files_, cancel_.load(), truncated_}});
        repaint();
    }

private:
    std::size_t search_text(const RelPath& path, std::string_view text) {
        std::size_t before = pending_.size();
        find_in_text(path, text, query_, ignore_case_, pending_, before + (MAX_HITS - total_));
        return pending_.size() - before;
    }

    void flush() {
        if (pending_.empty()) return;
        tx_.send(SearchEvent{SearchEvent::Hits{id_, std::move(pending_)}});
        pending_.clear();
        repaint();
    }

    void repaint() {
        if (repaint_) repaint_();
    }

    void searched(std::size_t new_hits) {
        ++files_;
        total_ += new_hits;
        if (total_ >= MAX_HITS) {
            truncated_ = true;
            stop_ = true;
        } else if (pending_.size() >= BATCH_HITS) {
            flush();
        }
    }

    void walk(int dirfd, const fs::path& dir) {
        DIR* d = ::fdopendir(dirfd);
        if (!d) {
            ::close(dirfd);
            return;
        }
        std::vector<std::pair<std::string, unsigned char>> entries;
        while (dirent* e = ::readdir(d)) {
            std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            entries.emplace_back(std::string(name), e->d_type);
        }
        std::sort(entries.begin(), entries.end());
        for (auto& [name, type] : entries) {
            if (cancel_.load(std::memory_order_relaxed)) stop_ = true;
            if (stop_) break;
            if (paths::is_ignored_name(name)) continue;
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
            }
            if (type == DT_DIR) {
                int sub = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0) walk(sub, dir / name);
            } else if (type == DT_REG) {
                search_file(dirfd, name, dir / name);
            }
        }
        ::closedir(d);
    }

    void search_file(int dirfd, const std::string& name, const fs::path& abs) {
        auto rel = RelPath::from_fs(scope_.root, abs);
        if (!rel) return;
        if (auto it = scope_.open_docs.find(*rel); it != scope_.open_docs.end()) {
            seen_docs_.insert(*rel);
            searched(search_text(*rel, it->second));
            return;
        }
        if (storage::is_binary_extension(name)) return;
        int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st;
        std::size_t expected = 0;
        if (::fstat(fd, &st) == 0) {
            if (static_cast<std::uint64_t>(st.st_size) > MAX_FILE_BYTES) {
                ::close(fd);
                return;
            }
            expected = static_cast<std::size_t>(st.st_size) + 1;
        }
        auto len = read_all(fd, buf_, expected);
        ::close(fd);
        if (!len) return;
        std::string_view text(buf_.data(), *len);
        if (std::memchr(text.data(), 0, std::min(text.size(), SNIFF_BYTES))) return;
        // Decoded as a note is read: the byte-order mark dropped, invalid
        // UTF-8 replaced (find_in_text replaces it when it needs to).
        if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
        searched(search_text(*rel, text));
    }

    const std::uint64_t id_;
    const SearchScope::Folder& scope_;
    const std::string_view query_;
    const bool ignore_case_;
    const utils::Sender<SearchEvent>& tx_;
    const RepaintFn& repaint_;
    const std::atomic<bool>& cancel_;

    std::size_t total_ = 0, files_ = 0;
    bool truncated_ = false, stop_ = false;
    std::vector<SearchHit> pending_;
    std::set<RelPath> seen_docs_;
    std::string buf_;
};

void run_file(std::uint64_t id, const SearchScope::File& f, std::string_view query, bool ignore_case,
              const utils::Sender<SearchEvent>& tx, const RepaintFn& repaint,
              const std::atomic<bool>& cancel) {
    std::vector<SearchHit> hits;
    find_in_text(f.path, f.text, query, ignore_case, hits, MAX_HITS);
    const std::size_t total = hits.size();
    if (!hits.empty()) {
        tx.send(SearchEvent{SearchEvent::Hits{id, std::move(hits)}});
        if (repaint) repaint();
    }
    tx.send(SearchEvent{SearchEvent::Done{id, total, 1, cancel.load(), total >= MAX_HITS}});
    if (repaint) repaint();
}

}  // namespace

void run_search(std::uint64_t id, const SearchScope& scope, std::string_view query,
                bool ignore_case, const utils::Sender<SearchEvent>& tx, const RepaintFn& repaint,
                const std::atomic<bool>& cancel) {
    if (const auto* f = std::get_if<SearchScope::File>(&scope.value)) {
        run_file(id, *f, query, ignore_case, tx, repaint, cancel);
    } else {
        FolderRun(id, std::get<SearchScope::Folder>(scope.value), query, ignore_case, tx, repaint, cancel)
            .run();
    }
}

SearchHandle spawn_search(std::uint64_t id, SearchScope scope, std::string query, bool ignore_case,
                          utils::Sender<SearchEvent> tx, RepaintFn repaint) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread([id, scope = std::move(scope), query = std::move(query), ignore_case, tx, repaint,
                     cancel] {
            pthread_setname_np(pthread_self(), "search");
            run_search(id, scope, query, ignore_case, tx, repaint, *cancel);
        }).detach();
    } catch (const std::system_error& e) {
        // No thread: end the search at once so that the panel does not wait.
        log::get("velmora::notes::search")->warn("cannot start search thread: {}", e.what());
        tx.send(SearchEvent{SearchEvent::Done{id, 0, 0, true, false}});
        if (repaint) repaint();
    }
    return SearchHandle{cancel, id};
}

}  // namespace velmora::notes::search
