// Drawing the Settings window: the section list, the section's cards and
// the button row. Every widget edits the window's copy in place; every
// other button gives a choice that the application carries out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "config/settings.hpp"
#include "i18n/texts.hpp"
#include "app/settings_choice.hpp"
#include "app/settings_rules.hpp"

struct ImVec4;

namespace velmora::app {
class VelmApp;
}

namespace velmora::ui::settings {

// The window's copy, its rules and OK belong to the application.
using namespace app::settings_view;

// The frame loop's step for the window while a copy exists: builds the
// view, draws the window over the copy and hands the choice to the
// application.
void settings_frame(app::VelmApp& app);

// The whole window (its title bar included) for one frame.
std::optional<SettingsChoice> window(const SettingsWindowView& view, SettingsCopy& copy);

// The window's contents.
std::optional<SettingsChoice> settings_window(float body_height, const i18n::Table& t, const SettingsWindowView& view,
                                              SettingsCopy& copy);
std::optional<SettingsChoice> settings_body(config::Settings& s, Section section, SettingsCopy& copy,
                                            const i18n::Table& t, const SettingsWindowView& view);

// A card: the group frame with the title in the accent colour, then the
// widgets drawn by `body`.
void card(std::string_view title, const std::function<void()>& body);
// A colour given as 0xRRGGBB, opaque.
ImVec4 colour(std::uint32_t rgb);
// One dimmed label.
void hint(std::string_view text);

// The two sections about Google Drive sync.
std::optional<SettingsChoice> cloud_sync_section(config::Settings& s, const i18n::Table& t,
                                                 const SettingsWindowView& view);
std::optional<SettingsChoice> advanced_section(config::Settings& s, SettingsCopy& copy, const i18n::Table& t,
                                               const SettingsWindowView& view);

}  // namespace velmora::ui::settings
