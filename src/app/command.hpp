// What the user can ask of the application from the toolbar, its menus or
// a keyboard shortcut, as one value. VelmApp::carry_out runs every one of
// them, so a button and its shortcut always do the same thing; the window
// only reports which command was given.
#pragma once

#include <cstdint>
#include <variant>

#include "config/enums.hpp"

namespace velmora::app {

// The commands that carry nothing beyond their name.
enum class Act : std::uint8_t {
    OpenNotesFolder,
    Refresh,           // re-read the tree, then re-check the open note
    NewNote,           // asks about unsaved edits first
    NewFolder,         // at the top of the notes folder
    Edit,              // only while a note is open and read-only
    Save,              // only while editing
    Cancel,            // leave edit mode, dropping the edits
    SaveAsCopy,        // the edited text as a new note beside the open one
    InsertDashes,      // a rule of 32 "-" at the caret
    InsertEquals,      // a rule of 32 "=" at the caret
    Copy,              // the editor's selection to the clipboard
    ZoomIn,
    ZoomOut,
    ToggleWrap,
    Backup,
    RestoreFromBackup, // a file picker, then the backup's preview
    ImportLegacy,      // a folder picker, then the import's preview
    OpenBackupsFolder,
    ResolveConflicts,
    ToggleCloudSync,   // the "Cloud Sync" window: the sync indicator
    SwitchLanguage,
    OpenSettings,
    OpenAbout,
    FocusSearch,       // the keyword box, with a one-line selection as keyword
    OpenTodo,
    CheckForUpdates,
};

struct SetColorScheme {
    config::ColorScheme scheme;
    bool operator==(const SetColorScheme&) const = default;
};

struct SetTheme {
    config::ThemeChoice theme;
    bool operator==(const SetTheme&) const = default;
};

using Command = std::variant<Act, SetColorScheme, SetTheme>;

}  // namespace velmora::app
