// The desktop's light or dark preference: the freedesktop appearance
// setting "color-scheme", read through the desktop portal on the session
// bus, with the GNOME interface setting (GSettings) as the fallback where
// no portal answers. A watcher follows changes on a thread of its own, so
// that no frame waits for D-Bus.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

namespace velmora::platform::appearance {

enum class Preference : std::uint8_t { Unknown, NoPreference, Dark, Light };

// The portal's value: 1 prefers dark, 2 prefers light, 0 (and anything
// else) states no preference.
Preference from_portal(std::uint32_t value);
// GSettings' "color-scheme" of org.gnome.desktop.interface:
// "prefer-dark", "prefer-light" or "default".
Preference from_gsettings(std::string_view value);
// A GTK theme name ("Adwaita:dark", "Yaru-dark"): dark when it names a
// dark variant, otherwise no preference.
Preference from_gtk_theme(std::string_view name);
// Dark only when the desktop prefers dark.
inline bool is_dark(Preference p) { return p == Preference::Dark; }

// Reads the preference once at start, then follows its changes until
// destroyed. `changed` is called on the watcher's thread after each change.
class Watcher {
public:
    explicit Watcher(std::function<void()> changed);
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // The latest known preference (Unknown until an answer came).
    Preference current() const { return current_.load(); }

    struct Loop;

private:
    std::atomic<Preference> current_{Preference::Unknown};
    std::function<void()> changed_;
    std::unique_ptr<Loop> loop_;
    std::thread thread_;
    void publish(Preference p);
    friend struct Loop;
};

}  // namespace velmora::platform::appearance
