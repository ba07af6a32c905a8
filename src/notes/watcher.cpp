#include "notes/watcher.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "notes/names.hpp"
#include "utils/log.hpp"
#include "utils/utf8.hpp"

namespace velmora::notes::watcher {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void collect_event(Batch& batch, const Result<platform::FsEvent>& event, const fs::path& root) {
    if (!event) return;
    if (event->kind == platform::FsEventKind::Access) return;
    for (const fs::path& p : event->paths) {
        std::string name = p.filename().string();
        if (name == "." || name == "..") name.clear();
        if (paths::is_ignored_name(utils::to_utf8_lossy(name))) continue;
        batch.dirty = true;
        if (auto rel = RelPath::from_fs(root, p)) batch.paths.insert(std::move(*rel));
    }
}

struct NotesWatcher::Impl {
    fs::path root;
    Callback on_change;
    std::unique_ptr<platform::InotifyTree> tree;
    int stop_read = -1, stop_write = -1;
    int wake = -1;  // written when a reader took in events, so the quiet period restarts
    std::thread thread;

    std::mutex mutex;  // the fields below, and reading `tree`
    std::optional<Batch> batch;
    Clock::time_point deadline;
    std::vector<Result<platform::FsEvent>> events;
    std::shared_ptr<ChangeFeed> changes;
    std::uint64_t ticket = 0;
    bool ended = false;  // the thread stopped watching

    ~Impl() {
        stop_feeding(true);
        if (stop_write >= 0) ::close(stop_write);  // wakes the thread: it ends
        if (thread.joinable()) thread.join();
        if (stop_read >= 0) ::close(stop_read);
        if (wake >= 0) ::close(wake);
    }

    // Detaches the feed; once `ending`, no feed is taken any more.
    void stop_feeding(bool ending) {
        std::shared_ptr<ChangeFeed> fed;
        std::uint64_t held = 0;
        {
            std::lock_guard lock(mutex);
            ended = ended || ending;
            fed = std::move(changes);
            held = ticket;
            changes.reset();
        }
        if (fed) fed->detach(held);
    }

    // Reads what the kernel queued into the batch; false when nothing was.
    // REQUIRES: mutex held
    bool take_events() {
        events.clear();
        tree->read_events(events);
        if (events.empty()) return false;
        if (!batch) batch.emplace();
        for (const auto& e : events) {
            collect_event(*batch, e, root);
            if (changes && e && e->kind != platform::FsEventKind::Access) tell_places(*e);
        }
        // A failed read or a folder left unwatched hides changes from here on.
        const bool failed = std::any_of(events.begin(), events.end(), [](const auto& e) { return !e.ok(); });
        if (changes && (failed || tree->missed_folders() > 0)) changes->lost();
        deadline = Clock::now() + QUIET_PERIOD;
        return true;
    }

    // Tells the feed where the event happened: the item below the root, or
    // everything for the root itself (an overflow is reported on it) and
    // anything outside.
    // REQUIRES: mutex held
    void tell_places(const platform::FsEvent& event) {
        std::string_view base = root.native();
        while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
        for (const fs::path& p : event.paths) {
            const std::string_view text = p.native();
            if (text.size() > base.size() + 1 && text.starts_with(base) && text[base.size()] == '/')
                changes->changed_at(text.substr(base.size() + 1));
            // The watched folder deleted: nothing in a folder made again at
            // its path (perhaps under the same inode number) is seen.
            else if (text == base && event.kind == platform::FsEventKind::Remove)
                changes->lost();
            else
                changes->changed();
        }
    }

    // The feed's reader takes in the queued events on its own thread.
    void settle() {
        std::lock_guard lock(mutex);
        if (!take_events()) return;
        const std::uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
    }

    int poll_timeout() {
        std::lock_guard lock(mutex);
        if (!batch) return -1;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        return static_cast<int>(std::max<std::int64_t>(0, left.count()));
    }

    // The batch once the folder has been quiet for the period (or at once
    // when `now_or_never`).
    std::optional<Batch> take_batch(bool now_or_never) {
        std::lock_guard lock(mutex);
        if (!batch || (!now_or_never && Clock::now() < deadline)) return std::nullopt;
        return std::exchange(batch, std::nullopt);
    }

    void deliver(std::optional<Batch> done) {
        if (!done || !done->dirty) return;
        std::vector<RelPath> list(done->paths.begin(), done->paths.end());
        on_change(std::move(list));
    }

    void run() {
        pthread_setname_np(pthread_self(), "notes-watcher");
        while (true) {
            pollfd fds[3] = {{tree->fd(), POLLIN, 0}, {stop_read, POLLIN, 0}, {wake, POLLIN, 0}};
            int n = ::poll(fds, 3, poll_timeout());
            if (n < 0 && errno != EINTR) break;
            if (n > 0 && fds[1].revents) break;
            if (n > 0 && (fds[2].revents & POLLIN)) {
                std::uint64_t count = 0;
                (void)!::read(wake, &count, sizeof count);
            }
            if (n > 0 && (fds[0].revents & POLLIN)) {
                std::lock_guard lock(mutex);
                take_events();
            } else if (n > 0 && (fds[0].revents & (POLLERR | POLLNVAL))) {
                break;
            }
            deliver(take_batch(false));
        }
        // Whatever ended the watch, the feed no longer knows every change.
        stop_feeding(true);
        deliver(take_batch(true));
    }
};

NotesWatcher::NotesWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NotesWatcher::NotesWatcher(NotesWatcher&&) noexcept = default;
NotesWatcher& NotesWatcher::operator=(NotesWatcher&&) noexcept = default;
NotesWatcher::~NotesWatcher() = default;

std::size_t NotesWatcher::unwatched_folders() const { return impl_->tree->missed_folders(); }

void NotesWatcher::feed(std::shared_ptr<ChangeFeed> changes) {
    Impl* raw = impl_.get();
    raw->stop_feeding(false);
    if (!changes) return;
    {
        // Counted from before the attach, so no change slips between the two.
        std::lock_guard lock(raw->mutex);
        if (raw->ended) return;
        raw->changes = changes;
    }
    const std::uint64_t ticket = changes->attach(raw->root, [raw] { raw->settle(); });
    {
        std::lock_guard lock(raw->mutex);
        if (raw->changes == changes) {
            raw->ticket = ticket;
            // Folders left unwatched at the start hide their changes.
            if (raw->tree->missed_folders() > 0) changes->lost();
            return;
        }
    }
    changes->detach(ticket);  // the watch ended meanwhile
}

Result<NotesWatcher> NotesWatcher::start(const fs::path& notes_dir, Callback on_change, platform::AddWatch add_watch) {
    auto impl = std::make_unique<Impl>();
    std::error_code ec;
    impl->root = fs::absolute(notes_dir, ec);
    if (ec) impl->root = notes_dir;
    impl->on_change = std::move(on_change);
    auto tree = platform::InotifyTree::open(impl->root, std::move(add_watch));
    if (!tree) return std::move(tree).error();
    impl->tree = std::move(*tree);
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return Error::from_errno("creating the watcher's stop pipe", errno);
    impl->stop_read = pipe_fds[0];
    impl->stop_write = pipe_fds[1];
    impl->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl->wake < 0) return Error::from_errno("creating the watcher's wake-up counter", errno);
    try {
        impl->thread = std::thread([raw = impl.get()] { raw->run(); });
    } catch (const std::system_error& e) {
        return Error(e.what()).context("starting the notes-watcher thread");
    }
    return NotesWatcher(std::move(impl));
}

}  // namespace velmora::notes::watcher
