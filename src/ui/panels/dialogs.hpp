// The one modal dialog of the window (its kinds: app/dialog.hpp). The
// frame draws it after the panels and carries out the answer
// (VelmApp::dialog_ui).
//
// Each kind's answers are plain functions (`answer_*`) that act on the
// application, so that tests can answer a dialog without drawing it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/dialog.hpp"
#include "backup/inspect.hpp"
#include "config/enums.hpp"
#include "i18n/texts.hpp"
#include "legacy/scan.hpp"
#include "notes/paths.hpp"

namespace velmora::app {
class VelmApp;
}

namespace velmora::ui::dialogs {

using notes::paths::RelPath;

// Which dialog is open is the application's state.
namespace target = app::dialogs::target;
using app::dialogs::NameTarget;
namespace kind = app::dialogs::kind;
using app::dialogs::Dialog;

// --- decisions (no drawing) ---

// "{} B" below 1024 bytes, else one decimal and KB, MB or GB.
std::string size_label(std::uint64_t bytes);

// Why Restore is refused, in the language of `t`: the files to be
// written (with the overwrite choice) do not fit into the free space the
// preview measured; none when they fit.
std::optional<std::string> restore_refusal(const backup::BackupPreview& preview, bool overwrite,
                                           const i18n::Table& t);

// Whether Delete is enabled: in type-the-name mode the trimmed typed text
// must equal the item's own name exactly.
bool delete_enabled(config::DeleteProtection mode, const RelPath& path, std::string_view typed);

// The move dialog's row text of a target folder: four spaces per level,
// then the folder glyph and its own name.
std::string move_row_label(const RelPath& folder);

// --- answers (carry out a button; the dialog is already closed) ---

// OK of a name prompt; false (dialog stays open) when the name is empty.
bool answer_name_prompt(app::VelmApp& app, const kind::NamePrompt& d);
void answer_move(app::VelmApp& app, const kind::MoveTo& d);
void answer_delete(app::VelmApp& app, const kind::ConfirmDelete& d);

enum class UnsavedAnswer { Save, DontSave, Cancel };
void answer_unsaved(app::VelmApp& app, const kind::UnsavedChanges& d, UnsavedAnswer a);

enum class DiskChangedAnswer { Overwrite, SaveAsCopy, Reload, Cancel };
void answer_disk_changed(app::VelmApp& app, DiskChangedAnswer a);

void answer_edit_anyway(app::VelmApp& app);

// Starts the restore job; does nothing while restore_refusal refuses.
void answer_restore(app::VelmApp& app, const kind::RestoreBackup& d);
void answer_import(app::VelmApp& app, const kind::ImportLegacy& d, bool sync_connected);
void answer_sign_out(app::VelmApp& app, const kind::SignOut& d);
void answer_allow_mass_delete(app::VelmApp& app);

}  // namespace velmora::ui::dialogs
