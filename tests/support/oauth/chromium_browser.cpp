/*
 * Runs headless Chromium as a child process and hands its printed page to the test. The opener's
 * callback spawns it with standard output on a pipe and starts a background task that reads the
 * pipe to its end, then reaps the child. dom() waits for that task through output_, while pid_
 * names the child that may still have to be killed. The callback keeps a pointer to this object,
 * so the object must outlive it.
 */
#include "support/oauth/chromium_browser.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <glib.h>

extern char** environ;

namespace velmora::testing {

std::optional<std::string> ChromiumBrowser::find() {
    gchar* path = g_find_program_in_path("chromium");
    if (!path) return std::nullopt;
    std::string found = path;
    g_free(path);
    return found;
}

ChromiumBrowser::ChromiumBrowser() : profile_(std::make_unique<test::TempDir>()) {}

ChromiumBrowser::~ChromiumBrowser() {
    // pid_ stays positive until dom() has dealt with the child. Waiting after the kill lets the
    // task reap it before the members, and with them the profile folder, are destroyed.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        if (output_.valid()) output_.wait();
    }
}

sync::google_drive::auth::BrowserOpener ChromiumBrowser::opener() {
    return [this](const std::string& url) -> Status {
        const auto program = find();
        if (!program) return Error("chromium is not installed");
        std::vector<std::string> args = {*program,
                                         "--headless",
                                         "--no-sandbox",
                                         "--disable-gpu",
                                         "--disable-quic",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--user-data-dir=" + profile_->path().string(),
                                         "--dump-dom",
                                         url};
        // These pointers lead into the strings of args, which must stay unchanged until the spawn;
        // the null marks the end of the list.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        int out[2];
        // Close-on-exec keeps both pipe ends out of Chromium, except for the copy that adddup2
        // puts on descriptor 1. The parent closes its own write end after the spawn, since a read
        // reports the end only when no writer is left.
        if (::pipe2(out, O_CLOEXEC) != 0) return Error::from_errno("pipe", errno);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int rc = ::posix_spawn(&pid, program->c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            // posix_spawn returns the error number itself, so rc is used here and not errno.
            return Error::from_errno("starting chromium", rc);
        }
        pid_ = pid;
        // The task captures the descriptor and process id by value and touches no member. It reads
        // before it waits for the child, because a child with a full pipe would block and never
        // exit.
        output_ = std::async(std::launch::async, [fd = out[0], pid] {
            std::string dom;
            char buf[4096];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
                if (n > 0) dom.append(buf, static_cast<std::size_t>(n));
            }
            ::close(fd);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return dom;
        });
        return {};
    };
}

std::string ChromiumBrowser::dom(std::chrono::seconds limit) {
    if (!output_.valid()) return {};
    // Killing the browser closes its end of the pipe, which lets the task finish; the wait then
    // makes sure the child is reaped before pid_ is cleared.
    if (output_.wait_for(limit) != std::future_status::ready) {
        ::kill(pid_, SIGKILL);
        output_.wait();
        pid_ = -1;
        return {};
    }
    // The child is already reaped and its number may be used again, so the destructor must not
    // signal it. get() also empties the future, and a second call returns an empty string.
    pid_ = -1;
    return output_.get();
}

}  // namespace velmora::testing
