// The application's background jobs: each runs once on a detached thread
// of its own, sends one BgMsg on the background channel and asks for a
// repaint; the folder watcher and the start-up job send on the same
// channel. One part of VelmApp: the frame takes the messages in on the
// main thread (VelmApp::drain_background), and the status bar shows the
// busy caption of a running backup, inspection, restore, scan or import.
//
// A job owns copies of everything it needs plus its own share of the
// channel and of the toolkit handle, so it may outlive the window without
// touching freed state. Jobs cannot be cancelled and are not tracked.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/bg_msg.hpp"
#include "app/toolkit.hpp"
#include "utils/channel.hpp"

namespace velmora::app {

class Jobs {
public:
    explicit Jobs(std::shared_ptr<Toolkit> toolkit);

    // Runs `job` on a thread of its own; its message arrives on the
    // channel.
    void spawn(std::function<BgMsg()> job);
    // A share of the channel for senders that live elsewhere.
    utils::Sender<BgMsg> sender() const { return tx_; }
    // The next message, without waiting; none when the channel is empty.
    std::optional<BgMsg> try_next() { return rx_.try_recv(); }
    // The next message, waiting at most `timeout` for it.
    std::optional<BgMsg> next_within(std::chrono::milliseconds timeout) { return rx_.recv_for(timeout); }

    // The caption of the job the status bar shows as running; set when
    // the job starts and cleared by its message.
    const std::optional<std::string>& busy() const { return busy_; }
    void set_busy(std::string caption) { busy_ = std::move(caption); }
    void clear_busy() { busy_.reset(); }

private:
    using Channel = std::pair<utils::Sender<BgMsg>, utils::Receiver<BgMsg>>;
    Jobs(Channel channel, std::shared_ptr<Toolkit> toolkit);

    utils::Sender<BgMsg> tx_;
    utils::Receiver<BgMsg> rx_;
    std::shared_ptr<Toolkit> toolkit_;
    std::optional<std::string> busy_;
};

}  // namespace velmora::app
