// The drawing side's fonts and colours as the application drives them.
// The window's side supplies them (ui/shell/look.hpp); an application built
// without them (tests of the state alone) sets up no fonts or colours.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/toolkit.hpp"
#include "config/enums.hpp"

namespace velmora::app {

struct Look {
    // Builds the interface fonts with the editor at `editor_size`; returns
    // the description of the chosen CJK font, empty when none was found.
    std::function<std::string(Toolkit& toolkit, float editor_size)> install_fonts;
    // Asks for the characters of a text about to be shown, so that they
    // are in the fonts by the next frame.
    std::function<void(std::string_view text)> want_text;
    // Puts a colour scheme in force.
    std::function<void(config::ColorScheme scheme)> set_colors;
};

}  // namespace velmora::app
