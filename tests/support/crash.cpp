/*
 * Forks a child, installs a hook there that calls _exit at a chosen step, and runs the operation.
 * The parent's own hooks stay unchanged; it waits for the child and takes the matching exit code
 * as the sign that the step was reached. Bookkeeping steps share crashed_at_step, where a
 * predicate picks the kind that counts.
 */
#include "support/crash.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include "notes/storage.hpp"
#include "sync/engine/held_writes.hpp"

namespace velmora::test {

namespace {
// These codes differ from 0, with which the child ends when the operation returns without reaching
// its step.
constexpr int kParked = 42;
constexpr int kBookkeeping = 43;
constexpr int kLocalChange = 44;

// The child's outcome: true when it ended with `code`.
bool child_ended_with(pid_t pid, int code) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    // A child killed by a signal has no exit code, so WIFEXITED is asked first.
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

namespace {
// Runs `operation` in a child that ends with `code` at the `nth` step for
// which `counts` holds.
bool crashed_at_step(unsigned nth, bool (*counts)(sync::engine::BookkeepingStep), int code,
                     const std::function<void()>& operation) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        unsigned seen = 0;
        // Steps that the predicate rejects do not advance seen: with nth 2, the second accepted
        // step ends the child. seen can be captured by reference because this frame lives until
        // the _exit below.
        sync::engine::bookkeeping_hook = [&seen, nth, counts, code](sync::engine::BookkeepingStep step) {
            if (counts(step) && ++seen == nth) ::_exit(code);
        };
        operation();
        ::_exit(0);
    }
    return child_ended_with(pid, code);
}

bool is_request_step(sync::engine::BookkeepingStep step) {
    return step != sync::engine::BookkeepingStep::LocalChanged;
}

bool is_local_change(sync::engine::BookkeepingStep step) {
    return step == sync::engine::BookkeepingStep::LocalChanged;
}
}  // namespace

bool crashed_at_bookkeeping_step(unsigned nth, const std::function<void()>& operation) {
    return crashed_at_step(nth, is_request_step, kBookkeeping, operation);
}

bool crashed_after_local_change(unsigned nth, const std::function<void()>& operation) {
    return crashed_at_step(nth, is_local_change, kLocalChange, operation);
}

}  // namespace velmora::test
