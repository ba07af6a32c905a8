// The one-shot signal that cancels a running sign-in: the worker keeps the
// sender, the sign-in waits on the receiver. The signal counts as fired
// when the sender sends or when the sender is dropped, and the receiver
// can be waited on together with sockets (its descriptor turns readable).
#pragma once

#include <utility>

namespace velmora::sync::google_drive::auth {

class CancelSender {
public:
    CancelSender() = default;
    explicit CancelSender(int fd) : fd_(fd) {}
    CancelSender(CancelSender&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    CancelSender& operator=(CancelSender&& o) noexcept;
    CancelSender(const CancelSender&) = delete;
    CancelSender& operator=(const CancelSender&) = delete;
    // Dropping the sender fires the signal too.
    ~CancelSender();

    // Fires the signal; later calls do nothing. Safe from any thread.
    void send();

private:
    int fd_ = -1;
};

class CancelReceiver {
public:
    CancelReceiver() = default;
    explicit CancelReceiver(int fd) : fd_(fd) {}
    CancelReceiver(CancelReceiver&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    CancelReceiver& operator=(CancelReceiver&& o) noexcept;
    CancelReceiver(const CancelReceiver&) = delete;
    CancelReceiver& operator=(const CancelReceiver&) = delete;
    ~CancelReceiver();

    // Whether the signal has fired (without waiting). A receiver made
    // without a channel never fires.
    bool fired() const;
    // The descriptor to poll for reading; -1 when there is none.
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

struct CancelChannel {
    CancelSender sender;
    CancelReceiver receiver;
};

// A new channel; aborts only if the process has run out of descriptors.
CancelChannel make_cancel_channel();

}  // namespace velmora::sync::google_drive::auth
