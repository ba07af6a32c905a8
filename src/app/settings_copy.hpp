// The open Settings window's state: its copy of the settings (edited by
// every widget, put in force only by OK) and the section shown.
#pragma once

#include <cstdint>

#include "config/settings.hpp"

namespace velmora::app::settings_view {

enum class Section : std::uint8_t { Appearance = 0, Editor = 1, Files = 2, CloudSync = 3, Advanced = 4 };

inline constexpr Section kSections[] = {Section::Appearance, Section::Editor, Section::Files, Section::CloudSync,
                                        Section::Advanced};

struct SettingsCopy {
    config::Settings settings;
    Section section = Section::Appearance;
    // The OAuth client secret is masked until the user asks to see it.
    bool show_secret = false;
    // OK was pressed while the open note had unsaved edits and the notes
    // folder changes: the unsaved-changes dialog is open, and the copy is
    // put in force once the note is closed (or forgotten when the user
    // keeps the note open).
    bool apply_after_note_closed = false;
};

// A fresh copy of the live settings, showing the first section.
SettingsCopy fresh_copy(const config::Settings& live);

}  // namespace velmora::app::settings_view
