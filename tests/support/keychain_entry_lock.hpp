// Tests that write the program's own keychain entry (service "Velmora",
// account "google-oauth-refresh-token") hold this lock for their whole
// life: the entry is shared by every test process of the session, and
// ctest runs tests in parallel.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace velmora::test {

class KeychainEntryLock {
public:
    KeychainEntryLock() {
        // One lock per private session (its keychain), else one per user.
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        std::size_t key = std::hash<std::string>{}(bus ? bus : "");
        const std::string path = "/tmp/velm-keychain-entry-" + std::to_string(::getuid()) + "-" +
                                 std::to_string(key) + ".lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~KeychainEntryLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    KeychainEntryLock(const KeychainEntryLock&) = delete;
    KeychainEntryLock& operator=(const KeychainEntryLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace velmora::test
