// Putting the Settings window's copy in force: its OK, also after the
// unsaved-changes dialog that OK may open first.
#pragma once

#include "config/settings.hpp"
#include "app/settings_rules.hpp"

namespace velmora::app {
class VelmApp;
}

namespace velmora::app::settings_view {

// Puts `next` in force: limits it, creates a new notes folder (keeping the
// old one when that fails, with a message), keeps the live history, last
// note and pause, applies the theme and colours, saves, and when the notes
// folder really changed moves the whole application onto the new folder.
void apply_settings_copy(VelmApp& app, config::Settings next);

enum class OkResult { Applied, AskedFirst };

// OK: applies the copy, unless the notes folder changes while the open
// note has unsaved edits: then the unsaved-changes dialog asks first, the
// window stays open and the copy is applied once the note is closed.
OkResult press_ok(VelmApp& app, SettingsCopy& copy);

// What to do with a copy waiting for the open note to be closed, once
// the dialog has been answered: true when it was applied (the window
// closes); false when the user kept the note (the wait ends).
bool finish_waiting_ok(VelmApp& app, SettingsCopy& copy);

}  // namespace velmora::app::settings_view
