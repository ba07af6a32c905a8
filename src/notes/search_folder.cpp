#include "notes/search_folder.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "notes/search_walk.hpp"
#include "notes/storage.hpp"
#include "utils/log.hpp"

namespace velmora::notes::search {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// How far the readers may run ahead of the sender, in files: enough to
// keep them busy, few enough that unsent hits stay small.
constexpr std::size_t kReadAhead = 64;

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

// One file's part of the search. A file that is skipped (binary, too
// large, unreadable) is not counted among the files searched.
struct FileResult {
    bool searched = false;
    std::vector<SearchHit> hits;  // at most MAX_HITS
};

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
// reader's own buffer.
FileResult search_file(int rootfd, const RelPath& path, Query q, std::string& buf) {
    if (storage::is_binary_extension(path.file_name())) return {};
    int fd = ::openat(rootfd, path.str().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st;
    std::size_t expected = 0;
    if (::fstat(fd, &st) == 0) {
        if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > MAX_FILE_BYTES) {
            ::close(fd);
            return {};
        }
        expected = static_cast<std::size_t>(st.st_size) + 1;
    }
    auto len = read_all(fd, buf, expected);
    ::close(fd);
    if (!len) return {};
    std::string_view text(buf.data(), *len);
    if (std::memchr(text.data(), 0, std::min(text.size(), SNIFF_BYTES))) return {};
    // Decoded as a note is read: the byte-order mark dropped, invalid
    // UTF-8 replaced (find_in_text replaces it when it needs to).
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    return search_document(path, text, q);
}

// The files of the walk with a result slot each. Readers claim the next
// file and fill its slot; the sender takes the slots in order. Locking:
// mu_ guards every member below it.
class FileQueue {
public:
    explicit FileQueue(std::size_t n) : results_(n) {}

    // The next file for a reader, or none once every file is claimed or
    // the queue is closed. Waits while the reader would be more than
    // kReadAhead files ahead of the sender.
    std::optional<std::size_t> claim() {
        std::unique_lock lock(mu_);
        room_.wait(lock, [&] { return closed_ || next_claim_ >= results_.size() || next_claim_ < taken_ + kReadAhead; });
        if (closed_ || next_claim_ >= results_.size()) return std::nullopt;
        return next_claim_++;
    }

    void fill(std::size_t index, FileResult result) {
        {
            std::lock_guard lock(mu_);
            results_[index] = std::move(result);
        }
        filled_.notify_all();
    }

    // The result of file `index` (the next one in order), waiting for a
    // reader to fill it.
    FileResult take(std::size_t index) {
        std::unique_lock lock(mu_);
        filled_.wait(lock, [&] { return results_[index].has_value(); });
        FileResult r = std::move(*results_[index]);
        results_[index].reset();
        taken_ = index + 1;
        lock.unlock();
        room_.notify_all();
        return r;
    }

    // No more claims: readers stop after the file they are on.
    void close() {
        {
            std::lock_guard lock(mu_);
            closed_ = true;
        }
        room_.notify_all();
    }

private:
    std::mutex mu_;
    std::condition_variable room_, filled_;
    std::vector<std::optional<FileResult>> results_;
    std::size_t next_claim_ = 0, taken_ = 0;
    bool closed_ = false;
};

class FolderRun {
public:
    FolderRun(std::uint64_t id, const SearchScope::Folder& scope, Query query, const utils::Sender<SearchEvent>& tx,
              const RepaintFn& repaint, const std::atomic<bool>& cancel)
        : id_(id), scope_(scope), query_(query), tx_(tx), repaint_(repaint), cancel_(cancel) {}

    void run(std::size_t readers) {
        files_to_search_ = list_search_files(scope_.root, cancel_);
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
        FileQueue queue(files_to_search_.size());
        std::vector<std::jthread> pool;
        try {
            for (std::size_t r = 0; r < readers; ++r) pool.emplace_back([&] { read_files(queue); });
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
        for (std::size_t i = 0; i < files_to_search_.size() && !should_stop(); ++i) send(i, queue.take(i));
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
        met_documents_.insert(files_to_search_[index]);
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

void run_folder_search(std::uint64_t id, const SearchScope::Folder& scope, std::string_view query, bool ignore_case,
                       const utils::Sender<SearchEvent>& tx, const RepaintFn& repaint,
                       const std::atomic<bool>& cancel, std::size_t readers) {
    FolderRun(id, scope, Query{query, ignore_case}, tx, repaint, cancel).run(readers);
}

}  // namespace velmora::notes::search
