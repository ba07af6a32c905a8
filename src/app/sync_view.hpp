// What the window shows of the sync worker: its published status, whether
// the "Cloud Sync" window is open, and the change counter the frame saw
// last. One part of VelmApp, on the main thread; the status itself is
// shared with the worker, which writes it under its own mutex.
#pragma once

#include <cstdint>
#include <memory>

#include "sync/status.hpp"

namespace velmora::app {

class SyncView {
public:
    SyncView() : status_(std::make_shared<sync::status::SharedStatus>()) {}

    // The worker's published state; its share goes to the worker.
    const sync::status::SharedStatusPtr& status() const { return status_; }

    bool window_open() const { return window_open_; }
    void open_window() { window_open_ = true; }
    void close_window() { window_open_ = false; }
    void toggle_window() { window_open_ = !window_open_; }

    // True once each time the worker's change counter moved since the last
    // call: the sync wrote, moved or deleted local files.
    bool take_change() {
        const auto counter = status_->read([](const sync::status::SyncStatus& s) { return s.change_counter; });
        if (counter == last_change_counter_) return false;
        last_change_counter_ = counter;
        return true;
    }

private:
    sync::status::SharedStatusPtr status_;
    bool window_open_ = false;
    std::uint64_t last_change_counter_ = 0;
};

}  // namespace velmora::app
