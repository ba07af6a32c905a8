/*
 * Runs a check in a forked child that has given up root, and carries its message back over a pipe.
 */
#include "support/as_nobody.hpp"

#include <sys/wait.h>
#include <unistd.h>

namespace velmora::testing {

std::string run_without_privileges(const std::function<std::string()>& check) {
    if (::geteuid() != 0) return check();
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(fds[0]);
        std::string err;
        // The group goes first: after setuid the process no longer has the right to change it.
        if (::setgid(kNobodyId) != 0 || ::setuid(kNobodyId) != 0) err = "skip: cannot drop privileges";
        else err = check();
        if (!err.empty()) (void)!::write(fds[1], err.data(), err.size());
        ::_exit(err.empty() ? 0 : 1);
    }
    ::close(fds[1]);
    // The parent's write end is closed by now, or the read below would never see the end. Reading
    // comes before waitpid so that a message larger than the pipe cannot block the child for good.
    std::string err;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that died without a message must not pass for a success.
    if (err.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) err = "the child did not finish";
    return err;
}

}  // namespace velmora::testing
