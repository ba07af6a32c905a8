// Drawing the Settings window: the section list, the section's cards and
// the button row. Every widget edits the window's copy; the OK and Cancel
// buttons only set the request flags that the frame step acts on.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "config/settings.hpp"
#include "i18n/texts.hpp"
#include "app/settings_apply.hpp"
#include "app/settings_rules.hpp"

struct ImVec4;

namespace velmora::app {
class VelmApp;
}

namespace velmora::ui::settings {

// The window's copy, its rules and OK belong to the application.
using namespace app::settings_view;

// The frame loop's step for the window while a copy exists: take the copy
// out, draw it, act on OK, put it back.
void settings_frame(app::VelmApp& app);

struct WindowRequests {
    bool close = false;
    bool apply = false;
};

void settings_window(float body_height, const i18n::Table& t, SettingsCopy& copy, app::VelmApp& app,
                     WindowRequests& requests);
void settings_body(config::Settings& s, Section section, SettingsCopy& copy, const i18n::Table& t,
                   app::VelmApp& app);

// A card: the group frame with the title in the accent colour, then the
// widgets drawn by `body`.
void card(std::string_view title, const std::function<void()>& body);
// A colour given as 0xRRGGBB, opaque.
ImVec4 colour(std::uint32_t rgb);
// One dimmed label.
void hint(std::string_view text);

// The two sections about Google Drive sync.
void cloud_sync_section(config::Settings& s, const i18n::Table& t, app::VelmApp& app);
void advanced_section(config::Settings& s, SettingsCopy& copy, const i18n::Table& t, app::VelmApp& app);

}  // namespace velmora::ui::settings
