/*
 * Copies the live settings whole and starts at the Appearance section.
 */
#include "app/settings_copy.hpp"

namespace velmora::app::settings_view {

SettingsCopy fresh_copy(const config::Settings& live) { return SettingsCopy{live, Section::Appearance}; }

}  // namespace velmora::app::settings_view
