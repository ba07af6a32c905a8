#include "support/crash.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include "notes/storage.hpp"

namespace velmora::test {

namespace {
constexpr int kParked = 42;
}

bool crashed_while_parked(const std::function<void()>& operation) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        notes::storage::case_rename_parked_hook = [] { ::_exit(kParked); };
        operation();
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == kParked;
}

}  // namespace velmora::test
