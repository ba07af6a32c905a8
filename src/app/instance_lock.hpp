// The single-instance lock: "instance.lock" in the internal folder, held
// with an exclusive whole-file advisory lock (flock) for the whole run.
// The operating system drops the lock with the process, so a crash leaves
// no stale lock. The file's contents are never read or written.
#pragma once

#include <filesystem>
#include <string>

namespace velmora::app {

class InstanceLock {
public:
    enum class Outcome {
        Held,            // this process holds the lock
        AlreadyRunning,  // another process holds it
        Unavailable,     // the lock file could not be opened or locked
    };

    // Opens (creating, never truncating, mode 0666 before the umask) and
    // tries to lock without waiting. Only "held by another process"
    // (EWOULDBLOCK) counts as already running; any other failure leaves
    // the program to run without single-instance protection.
    static InstanceLock acquire(const std::filesystem::path& file);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&&) = delete;
    ~InstanceLock();

    Outcome outcome() const { return outcome_; }
    // The system error behind Unavailable.
    const std::string& error() const { return error_; }
    // Closes the file, which releases the lock.
    void release();

private:
    InstanceLock() = default;
    int fd_ = -1;
    Outcome outcome_ = Outcome::Unavailable;
    std::string error_;
};

}  // namespace velmora::app
