#include "notes/search_folder.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <set>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "notes/search_queue.hpp"
#include "notes/search_walk.hpp"
#include "notes/storage.hpp"
#include "utils/log.hpp"

namespace velmora::notes::search {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// How much lower than the window's thread the search's threads run: when
// every core is busy, the window still gets its frames drawn.
constexpr int kNicer = 5;

// The reader's buffer starts at this size and only ever grows (up to one
// byte past MAX_FILE_BYTES), so that most files need no allocation and no
// question of their size.
constexpr std::size_t kFirstBuffer = 64 * 1024;

// Reads the open file from its start to its end into buf. Returns the
// length read, or nothing on a read error or for a file of more than
// MAX_FILE_BYTES. Bytes of buf past the length are left from earlier files
// and mean nothing. Only a file that fills the buffer is asked its size.
std::optional<std::size_t> read_all(int fd, std::string& buf) {
    if (buf.size() < kFirstBuffer) buf.resize(kFirstBuffer);
    std::size_t got = 0;
    while (true) {
        if (got == buf.size()) {
            if (got > MAX_FILE_BYTES) return std::nullopt;
            std::size_t want = buf.size() * 2;
            struct stat st;
            if (::fstat(fd, &st) == 0) {
                if (static_cast<std::uint64_t>(st.st_size) > MAX_FILE_BYTES) return std::nullopt;
                want = std::max(want, static_cast<std::size_t>(st.st_size) + 1);
            }
            // One byte past the limit tells a file that grew too large.
            buf.resize(std::min<std::size_t>(want, MAX_FILE_BYTES + 1));
        }
        const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) return got;
        got += static_cast<std::size_t>(n);
    }
}

struct Query {
    std::string_view text;
    bool ignore_case;
};

FileResult search_document(const RelPath& path, std::string_view text, Query q) {
    FileResult r{true, {}};
    find_in_text(path, text, q.text, q.ignore_case, r.hits, MAX_HITS);
    return r;
}

// Reads `path` beneath the open root folder and searches it. `buf` is the
// reader's own buffer. The walk saw a regular file; one put in its place
// since then is opened without following a link and without waiting on
// a pipe, and a folder fails to read.
FileResult search_file(int rootfd, const RelPath& path, Query q, std::string& buf) {
    if (storage::is_binary_extension(path.file_name())) return {};
    int fd = ::openat(rootfd, path.str().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    auto len = read_all(fd, buf);
    ::close(fd);
    if (!len) return {};
    std::string_view text(buf.data(), *len);
    if (std::memchr(text.data(), 0, std::min(text.size(), SNIFF_BYTES))) return {};
    // Decoded as a note is read: the byte-order mark dropped, invalid
    // UTF-8 replaced (find_in_text replaces it when it needs to).
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    return search_document(path, text, q);
}

class FolderRun {
public:
    FolderRun(std::uint64_t id, const SearchScope::Folder& scope, Query query, const utils::Sender<SearchEvent>& tx,
              const RepaintFn& repaint, const std::atomic<bool>& cancel)
        : id_(id), scope_(scope), query_(query), tx_(tx), repaint_(repaint), cancel_(cancel) {}

    void run(std::size_t readers) {
        files_to_search_ = list_search_files(scope_.root, cancel_, readers);
        rootfd_ = ::open(scope_.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (rootfd_ >= 0) {
            if (readers > 1 && files_to_search_.size() > 1) send_with_readers(readers);
            else send_on_this_thread();
            ::close(rootfd_);
        }
        search_unmet_documents();
        if (total_ >= MAX_HITS) truncated_ = true;
        flush();
        tx_.send(SearchEvent{SearchEvent::Done{id_, total_, files_, cancel_.load(), truncated_}});
        repaint();
    }

private:
    FileResult search_at(std::size_t index, std::string& buf) const {
        const RelPath& path = files_to_search_[index];
        if (auto it = scope_.open_docs.find(path); it != scope_.open_docs.end())
            return search_document(path, it->second, query_);
        return search_file(rootfd_, path, query_, buf);
    }

    void send_on_this_thread() {
        std::string buf;
        for (std::size_t i = 0; i < files_to_search_.size() && !should_stop(); ++i) send(i, search_at(i, buf));
    }

    void send_with_readers(std::size_t readers) {
        FileQueue queue(files_to_search_.size(), MAX_HITS);
        std::vector<std::jthread> pool;
        try {
            for (std::size_t r = 0; r < readers; ++r)
                pool.emplace_back([&] {
                    lower_search_priority();
                    read_files(queue);
                });
        } catch (const std::system_error& e) {
            log::get("velmora::notes::search")->warn("cannot start search reader: {}", e.what());
        }
        if (pool.empty()) {
            send_on_this_thread();
            return;
        }
        // Closed before the pool joins its readers, however the sending ends.
        struct CloseOnExit {
            FileQueue& queue;
            ~CloseOnExit() { queue.close(); }
        } closer{queue};
        std::string buf;
        for (std::size_t i = 0; i < files_to_search_.size() && !should_stop(); ++i) {
            search_while_waiting(queue, i, buf);
            send(i, queue.take(i));
        }
    }

    // Rather than wait for a reader to fill the slot of file `index`, the
    // sender searches files ahead of it itself while there are any left.
    void search_while_waiting(FileQueue& queue, std::size_t index, std::string& buf) const {
        while (!queue.is_filled(index) && !cancel_.load(std::memory_order_relaxed)) {
            const auto own = queue.claim();
            if (!own) return;
            queue.fill(*own, search_at(*own, buf));
        }
    }

    void read_files(FileQueue& queue) const {
        std::string buf;
        while (auto index = queue.claim()) {
            if (cancel_.load(std::memory_order_relaxed)) queue.fill(*index, {});
            else queue.fill(*index, search_at(*index, buf));
        }
    }

    bool should_stop() const { return total_ >= MAX_HITS || cancel_.load(std::memory_order_relaxed); }

    // Sends file `index`'s hits, up to the cap, in batches.
    void send(std::size_t index, FileResult result) {
        const RelPath& path = files_to_search_[index];
        if (scope_.open_docs.count(path)) met_documents_.insert(path);
        if (!result.searched) return;
        ++files_;
        const std::size_t room = MAX_HITS - total_;
        if (result.hits.size() > room) result.hits.erase(result.hits.begin() + static_cast<std::ptrdiff_t>(room), result.hits.end());
        total_ += result.hits.size();
        pending_.insert(pending_.end(), std::make_move_iterator(result.hits.begin()),
                        std::make_move_iterator(result.hits.end()));
        if (total_ >= MAX_HITS) truncated_ = true;
        else if (pending_.size() >= BATCH_HITS) flush();
    }

    // Open documents that are not on disk yet: searched after the walk,
    // counted in the hits but not in the files.
    void search_unmet_documents() {
        for (const auto& [path, text] : scope_.open_docs) {
            if (total_ >= MAX_HITS) break;
            if (met_documents_.count(path)) continue;
            std::size_t before = pending_.size();
            find_in_text(path, text, query_.text, query_.ignore_case, pending_, before + (MAX_HITS - total_));
            total_ += pending_.size() - before;
        }
    }

    void flush() {
        if (pending_.empty()) return;
        tx_.send(SearchEvent{SearchEvent::Hits{id_, std::move(pending_)}});
        pending_.clear();
        repaint();
    }

    void repaint() const {
        if (repaint_) repaint_();
    }

    const std::uint64_t id_;
    const SearchScope::Folder& scope_;
    const Query query_;
    const utils::Sender<SearchEvent>& tx_;
    const RepaintFn& repaint_;
    const std::atomic<bool>& cancel_;

    std::vector<RelPath> files_to_search_;
    int rootfd_ = -1;
    std::size_t total_ = 0, files_ = 0;
    bool truncated_ = false;
    std::vector<SearchHit> pending_;
    std::set<RelPath> met_documents_;
};

}  // namespace

void lower_search_priority() {
    // On Linux the "process" priority of 0 is the calling thread's own.
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, 0);
    if (now == -1 && errno != 0) return;
    ::setpriority(PRIO_PROCESS, 0, std::min(now + kNicer, 19));
}

void run_folder_search(std::uint64_t id, const SearchScope::Folder& scope, std::string_view query, bool ignore_case,
                       const utils::Sender<SearchEvent>& tx, const RepaintFn& repaint,
                       const std::atomic<bool>& cancel, std::size_t readers) {
    FolderRun(id, scope, Query{query, ignore_case}, tx, repaint, cancel).run(readers);
}

}  // namespace velmora::notes::search
