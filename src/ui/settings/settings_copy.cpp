/*
 * Builds a SettingsCopy from the live settings, with Appearance as its section.
 */
#include "ui/settings/settings_copy.hpp"

namespace velmora::ui::settings {

SettingsCopy fresh_copy(const config::Settings& live) { return SettingsCopy{live, Section::Appearance}; }

}  // namespace velmora::ui::settings
