// The About window's body, and what it shows worked out without drawing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/command.hpp"
#include "app/records.hpp"
#include "config/app_paths.hpp"
#include "i18n/texts.hpp"

namespace velmora::ui::about {

// What the About window shows.
struct AboutView {
    const i18n::Table* texts = nullptr;
    const app::UpdateState* update = nullptr;
    const config::AppPaths* paths = nullptr;
    std::string_view font_description;  // the CJK font chosen at start
};

// The About window's body; CheckForUpdates when its button was pressed.
std::optional<app::Command> body(const AboutView& view);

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

// A path cut into lines no wider than `width` (as `width_of` measures
// them), each line ending after a "/" where one fits, else cut between
// characters; a path that fits is one line.
std::vector<std::string> path_lines(std::string_view path, float width,
                                    const std::function<float(std::string_view)>& width_of);

}  // namespace velmora::ui::about
