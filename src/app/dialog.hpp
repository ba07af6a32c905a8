// The one modal dialog of the window, as the application holds it.
// Whoever needs an answer puts a new Dialog into VelmApp::dialog (dropping
// the one there); the window draws it (ui/panels/dialogs.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/records.hpp"
#include "backup/inspect.hpp"
#include "legacy/scan.hpp"
#include "notes/paths.hpp"

namespace velmora::app::dialogs {

using notes::paths::RelPath;

namespace target {
struct NewNote {
    std::optional<RelPath> parent;
};
struct NewFolder {
    std::optional<RelPath> parent;
};
struct Rename {
    RelPath path;
};
}  // namespace target
using NameTarget = std::variant<target::NewNote, target::NewFolder, target::Rename>;

namespace kind {
struct NamePrompt {
    NameTarget target;
    std::string title;
    std::string label;
    std::string text;
};
struct MoveTo {
    std::optional<std::size_t> selected;  // none: the top of the notes folder
    RelPath source;
    std::vector<RelPath> targets;
};
struct ConfirmDelete {
    RelPath path;
    std::string typed;
    bool is_folder = false;
};
struct UnsavedChanges {
    PendingAction pending;
};
struct DiskChanged {};
struct NonUtf8Edit {};
struct Message {
    std::string title;
    std::string text;
};
struct RestoreBackup {
    backup::BackupPreview preview;
    bool overwrite = false;
};
struct ImportLegacy {
    legacy::LegacyScan scan;
    bool import_settings = true;
    bool upload = true;
};
struct SignOut {
    bool revoke = false;
};
struct ConfirmMassDelete {
    std::uint64_t n = 0;
    std::uint64_t total = 0;
};
}  // namespace kind

using Dialog = std::variant<kind::NamePrompt, kind::MoveTo, kind::ConfirmDelete, kind::UnsavedChanges,
                            kind::DiskChanged, kind::NonUtf8Edit, kind::Message, kind::RestoreBackup,
                            kind::ImportLegacy, kind::SignOut, kind::ConfirmMassDelete>;

}  // namespace velmora::app::dialogs
