// The toolbar: four groups of tool buttons and the Restore and Theme
// drop-down menus. It draws what a ToolbarView says, laid out to fit the
// width it is given (captions, or icons only in one or more rows; never a
// scroll bar), and reports the command of the button or menu entry the
// user chose; every button has a tip. The application carries it out
// (VelmApp::carry_out), at once, so that the panels drawn after the
// toolbar already show its effect.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/command.hpp"
#include "config/enums.hpp"
#include "i18n/texts.hpp"
#include "ui/panels/toolbar_layout.hpp"

namespace velmora::ui::toolbar {

// What the toolbar shows; worked out anew each frame.
struct ToolbarView {
    const i18n::Table* texts = nullptr;
    bool note_open = false;
    bool editing = false;
    bool can_copy = false;           // a note is open and the editor has a selection
    bool word_wrap = false;          // Wrap is drawn selected
    std::size_t open_conflicts = 0;  // the Conflicts button shows only above 0
    config::ThemeChoice theme = config::ThemeChoice::System;
    config::ColorScheme color_scheme = config::ColorScheme::Blue;
};

// How the buttons fit `width` points, measured with the current fonts.
Layout fit(const ToolbarView& view, float width);
// The height the buttons laid out so take.
float height(const Layout& layout);

// Draws the buttons as laid out; the command of the one clicked, if any.
std::optional<app::Command> toolbar(const ToolbarView& view, const Layout& layout);

// A button's hover text: with its caption shown, what it does (`tip`) or
// else its shortcut (`hint`); with its icon only, the caption and shortcut
// first ("Save (Ctrl+S)"), then what it does on a line of its own.
std::string tooltip(std::string_view caption, std::string_view hint, std::string_view tip, bool captions_shown);

// The Restore menu's entries; the one chosen closes the menu.
std::optional<app::Command> restore_menu(const i18n::Table& t);

// The Theme menu: the colour schemes, then the light/dark themes.
std::optional<app::Command> theme_menu(const ToolbarView& view);

}  // namespace velmora::ui::toolbar
