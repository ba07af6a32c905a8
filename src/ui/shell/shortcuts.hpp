// The window's keyboard shortcuts. The first shortcut of the table that
// matches this frame's keys is taken out of the input (no widget sees the
// key press) and its command reported; the application carries it out
// exactly as it does the toolbar's button for the same command.
#pragma once

#include <optional>

#include "app/command.hpp"

namespace velmora::ui {

// Cmd (Ctrl or Super) + S, N, F, E, = or keypad +, - or keypad -, T, and
// F5 without Cmd. A shortcut that names no Shift or Alt also matches
// with them held.
std::optional<app::Command> take_shortcut();

}  // namespace velmora::ui
