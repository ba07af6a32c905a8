#include "support/crash.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include "notes/storage.hpp"
#include "sync/engine/held_writes.hpp"

namespace velmora::test {

namespace {
constexpr int kParked = 42;
constexpr int kBookkeeping = 43;

// The child's outcome: true when it ended with `code`.
bool child_ended_with(pid_t pid, int code) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}
}

bool crashed_while_parked(const std::function<void()>& operation) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        notes::storage::case_rename_parked_hook = [] { ::_exit(kParked); };
        operation();
        ::_exit(0);
    }
    return child_ended_with(pid, kParked);
}

bool crashed_at_bookkeeping_step(unsigned nth, const std::function<void()>& operation) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        unsigned seen = 0;
        sync::engine::bookkeeping_hook = [&seen, nth](sync::engine::BookkeepingStep) {
            if (++seen == nth) ::_exit(kBookkeeping);
        };
        operation();
        ::_exit(0);
    }
    return child_ended_with(pid, kBookkeeping);
}

}  // namespace velmora::test
