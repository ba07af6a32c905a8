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

// The window's light or dark preference for a theme setting.
inline ThemePreference preference_of(config::ThemeChoice theme) {
    switch (theme) {
        case config::ThemeChoice::Light: return ThemePreference::Light;
        case config::ThemeChoice::Dark: return ThemePreference::Dark;
        case config::ThemeChoice::System: break;
    }
    return ThemePreference::System;
}

struct Look {
    // Builds the interface fonts with the editor at `editor_size`; returns
    // the description of the chosen CJK font, empty when none was found.
    std::function<std::string(Toolkit& toolkit, float editor_size)> install_fonts;
    // Asks for the characters of a text about to be shown, so that they
    // are in the fonts by the next frame.
    std::function<void(std::string_view text)> want_text;
    // Bakes the editor's font at a new size before the next frame.
    std::function<void(float editor_size)> set_editor_size;
    // Puts a colour scheme in force.
    std::function<void(config::ColorScheme scheme)> set_colors;
};

}  // namespace velmora::app
