/*
 * Carries the cancel signal through a pipe, so that a poll can wait for it together with sockets.
 * Each end owns its descriptor, with -1 for none. fired() reads nothing from the pipe, so a signal
 * once given stays set.
 */
#include "sync/google_drive/sign_in_cancel.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>

namespace velmora::sync::google_drive::auth {

CancelSender& CancelSender::operator=(CancelSender&& o) noexcept {
    if (this != &o) {
        // Closing the old write end also fires the signal of the channel this sender held before.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}

CancelSender::~CancelSender() {
    if (fd_ >= 0) ::close(fd_);
}

void CancelSender::send() {
    if (fd_ < 0) return;
    const char one = 1;
    // A full pipe already holds a signal; nothing more is needed.
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, 1);
}

CancelReceiver& CancelReceiver::operator=(CancelReceiver&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}

CancelReceiver::~CancelReceiver() {
    if (fd_ >= 0) ::close(fd_);
}

bool CancelReceiver::fired() const {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    // A sent byte shows as POLLIN, a dropped sender as POLLHUP.
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

CancelChannel make_cancel_channel() {
    int fds[2];
    // O_CLOEXEC keeps the write end out of started programs, where a copy would hold back the
    // hang-up. O_NONBLOCK lets send() return at once on a full pipe.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) std::abort();
    return CancelChannel{CancelSender(fds[1]), CancelReceiver(fds[0])};
}

}  // namespace velmora::sync::google_drive::auth
