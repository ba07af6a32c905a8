/*
 * Keeps the repaint, theme, panel and close state that the application and the window loop share.
 * Only the waker needs the mutex.
 */
#include "app/toolkit.hpp"

namespace velmora::app {

Toolkit::Toolkit() = default;

void Toolkit::request_repaint() {
    repaint_now_ = true;
    ++repaints_;
    // The waker is copied under the lock but called after its release, so it may call set_waker
    // without deadlock.
    std::function<void()> wake;
    {
        std::lock_guard lock(wake_mutex_);
        wake = wake_;
    }
    if (wake) wake();
}

void Toolkit::request_repaint_after(double seconds) {
    double at = time_ + (seconds < 0 ? 0 : seconds);
    // At time 10 with a deadline of 12, asking for 5 seconds keeps 12 and asking for 1 gives 11.
    if (!deadline_ || at < *deadline_) deadline_ = at;
}

void Toolkit::set_title(const std::string& title) { title_ = title; }

bool Toolkit::dark() const {
    switch (theme_) {
        case ThemePreference::Dark: return true;
        case ThemePreference::Light: return false;
        case ThemePreference::System: break;
    }
    return system_dark_;
}

float Toolkit::panel_width(const std::string& id, float fallback) const {
    auto it = panels_.find(id);
    return it == panels_.end() ? fallback : it->second;
}

void Toolkit::set_waker(std::function<void()> wake) {
    std::lock_guard lock(wake_mutex_);
    wake_ = std::move(wake);
}

void Toolkit::begin_frame(double now) {
    time_ = now;
    if (deadline_ && *deadline_ <= now) deadline_.reset();
}

std::optional<double> Toolkit::repaint_delay(double now) const {
    if (!deadline_) return std::nullopt;
    return *deadline_ > now ? *deadline_ - now : 0.0;
}

// Both flags are cleared, so a cancel holds for one frame only.
bool Toolkit::end_frame_close() {
    bool close = close_requested_ && !close_cancelled_;
    close_requested_ = false;
    close_cancelled_ = false;
    return close;
}

}  // namespace velmora::app
