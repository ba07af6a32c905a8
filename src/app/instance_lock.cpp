/*
 * Opens the lock file, tries a non-blocking flock on it and keeps the descriptor as the owner of
 * the lock until release or destruction closes it.
 */
#include "app/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmora::app {

InstanceLock InstanceLock::acquire(const std::filesystem::path& file) {
    InstanceLock lock;
    // O_CLOEXEC keeps the descriptor out of programs this process executes, which could otherwise
    // hold the lock after it exits.
    lock.fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (lock.fd_ < 0) {
        lock.error_ = std::strerror(errno);
        lock.outcome_ = Outcome::Unavailable;
        return lock;
    }
    int rc;
    do {
        rc = ::flock(lock.fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        lock.outcome_ = Outcome::Held;
    } else if (errno == EWOULDBLOCK) {
        lock.outcome_ = Outcome::AlreadyRunning;
    } else {
        lock.error_ = std::strerror(errno);
        lock.outcome_ = Outcome::Unavailable;
    }
    return lock;
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(other.fd_), outcome_(other.outcome_), error_(std::move(other.error_)) {
    // The moved-from object must not close the descriptor, or the lock would end with it.
    other.fd_ = -1;
}

InstanceLock::~InstanceLock() { release(); }

void InstanceLock::release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace velmora::app
