#include "notes/watcher.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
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
    std::thread thread;

    ~Impl() {
        if (stop_write >= 0) ::close(stop_write);  // wakes the thread: it ends
        if (thread.joinable()) thread.join();
        if (stop_read >= 0) ::close(stop_read);
    }

    void deliver(Batch& batch) {
        if (!batch.dirty) return;
        std::vector<RelPath> list(batch.paths.begin(), batch.paths.end());
        on_change(std::move(list));
    }

    void run() {
        pthread_setname_np(pthread_self(), "notes-watcher");
        std::optional<Batch> batch;
        Clock::time_point deadline;
        std::vector<Result<platform::FsEvent>> events;
        while (true) {
            int timeout = -1;
            if (batch) {
                auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
                timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
            }
            pollfd fds[2] = {{tree->fd(), POLLIN, 0}, {stop_read, POLLIN, 0}};
            int n = ::poll(fds, 2, timeout);
            if (n < 0 && errno != EINTR) break;
            if (n > 0 && fds[1].revents) break;
            if (n > 0 && (fds[0].revents & POLLIN)) {
                events.clear();
                tree->read_events(events);
                if (!events.empty()) {
                    if (!batch) batch.emplace();
                    for (const auto& e : events) collect_event(*batch, e, root);
                    deadline = Clock::now() + QUIET_PERIOD;
                }
            } else if (n > 0 && (fds[0].revents & (POLLERR | POLLNVAL))) {
                break;
            }
            if (batch && Clock::now() >= deadline) {
                deliver(*batch);
                batch.reset();
            }
        }
        if (batch) deliver(*batch);
    }
};

NotesWatcher::NotesWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NotesWatcher::NotesWatcher(NotesWatcher&&) noexcept = default;
NotesWatcher& NotesWatcher::operator=(NotesWatcher&&) noexcept = default;
NotesWatcher::~NotesWatcher() = default;

std::size_t NotesWatcher::unwatched_folders() const { return impl_->tree->unwatched_folders(); }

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
    try {
        impl->thread = std::thread([raw = impl.get()] { raw->run(); });
    } catch (const std::system_error& e) {
        return Error(e.what()).context("starting the notes-watcher thread");
    }
    return NotesWatcher(std::move(impl));
}

}  // namespace velmora::notes::watcher
