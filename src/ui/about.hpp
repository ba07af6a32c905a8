// What the About window shows, worked out without drawing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "app/records.hpp"
#include "i18n/texts.hpp"

namespace velmora::ui::about {

// The build-environment line: toolchain · toolkit · "linux x86_64".
std::string environment_line();

// The version as shown after a "v": leading "v"s or "V"s already there are dropped.
std::string_view without_v_prefix(std::string_view version);

// The update row after the "Check for updates" button.
struct UpdateRow {
    bool button_enabled = true;
    bool spinner = false;
    std::string text;              // empty while Idle
    std::optional<ImU32> colour;   // none: the normal text colour
    bool link = false;             // "Open download page"
    bool notes = false;            // the release notes area
};
UpdateRow update_row(const app::UpdateState& state, const i18n::Table& t);

}  // namespace velmora::ui::about
