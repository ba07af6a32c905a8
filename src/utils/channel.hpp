// An unbounded channel between threads: many senders, one receiver.
// A send fails (returns false) once the receiver is gone; the receiver
// learns that every sender is gone through recv() returning nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velmora::utils {

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) { attach(); }
    Sender(const Sender& o) : s_(o.s_) { attach(); }
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }
    ~Sender() { detach(); }

    // False when the receiver is gone (or this sender was never connected).
    bool send(T value) const {
        if (!s_) return false;
        {
            std::lock_guard lock(s_->mu);
            if (!s_->receiver_alive) return false;
            s_->queue.push_back(std::move(value));
        }
        s_->cv.notify_one();
        return true;
    }

    bool connected() const { return s_ != nullptr; }

private:
    void attach() {
        if (!s_) return;
        std::lock_guard lock(s_->mu);
        ++s_->senders;
    }
    void detach() {
        if (!s_) return;
        {
            std::lock_guard lock(s_->mu);
            --s_->senders;
        }
        s_->cv.notify_all();
        s_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() {
        if (!s_) return;
        std::deque<T> left;
        {
            std::lock_guard lock(s_->mu);
            s_->receiver_alive = false;
            left.swap(s_->queue);
        }
        // Values still queued are dropped outside the lock: one may own a
        // sender of this very channel, whose release takes the lock.
    }

    // The next value if one is waiting.
    std::optional<T> try_recv() {
        std::lock_guard lock(s_->mu);
        return pop_locked();
    }

    // Waits for the next value; nothing once the queue is empty and every
    // sender is gone.
    std::optional<T> recv() {
        std::unique_lock lock(s_->mu);
        s_->cv.wait(lock, [&] { return !s_->queue.empty() || s_->senders == 0; });
        return pop_locked();
    }

    // Like recv(), giving up at the deadline.
    std::optional<T> recv_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(s_->mu);
        s_->cv.wait_until(lock, deadline, [&] { return !s_->queue.empty() || s_->senders == 0; });
        return pop_locked();
    }

    // Whether every sender is gone and nothing is left to read.
    bool closed() {
        std::lock_guard lock(s_->mu);
        return s_->queue.empty() && s_->senders == 0;
    }

    template <class Rep, class Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> d) {
        return recv_until(std::chrono::steady_clock::now() + d);
    }

private:
    std::optional<T> pop_locked() {
        if (s_->queue.empty()) return std::nullopt;
        std::optional<T> v(std::move(s_->queue.front()));
        s_->queue.pop_front();
        return v;
    }

    std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace velmora::utils
