// What each dialog's buttons do, and the small decisions the dialogs show
// (size labels, the delete confirmation, the move list's rows). The
// window draws the dialog and reports the button pressed; these carry
// it out, so tests can answer a dialog without drawing it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/dialog.hpp"
#include "backup/inspect.hpp"
#include "backup/restore_space.hpp"
#include "config/enums.hpp"
#include "i18n/texts.hpp"
#include "notes/paths.hpp"

namespace velmora::app {
class VelmApp;
}

namespace velmora::app::dialogs {

// --- decisions (no drawing) ---

// "{} B" below 1024 bytes, else one decimal and KB, MB or GB.
std::string size_label(std::uint64_t bytes);

// Why Restore is refused, in the language of `t`: the files to be
// written (with the overwrite choice) do not fit into the free space the
// preview measured; none when they fit.
std::optional<std::string> restore_refusal(const backup::BackupPreview& preview, bool overwrite,
                                           const i18n::Table& t);

// The room a restore that failed with `error` lacks, measured again on
// the notes folder's volume: none when the restore was not refused for
// want of room, or the files fit by now.
std::optional<backup::SpaceShortfall> room_lacking(const Error& error, const backup::BackupPreview& preview,
                                                   const std::filesystem::path& notes_dir, bool overwrite);

// The refusal for want of room, in the language of `t`.
std::string no_room_text(const backup::SpaceShortfall& shortfall, const i18n::Table& t);

// Whether Delete is enabled: in type-the-name mode the trimmed typed text
// must equal the item's own name exactly.
bool delete_enabled(config::DeleteProtection mode, const RelPath& path, std::string_view typed);

// The move dialog's row text of a target folder: four spaces per level,
// then the folder glyph and its own name.
std::string move_row_label(const RelPath& folder);

// --- answers (carry out a button; the dialog is already closed) ---

// A button that answers a dialog. Cancel is none of them: it closes the
// dialog without an answer.
enum class DialogButton : std::uint8_t {
    Confirm,  // the dialog's one action: OK, Move, Delete, Edit anyway, Restore, Import, Sign out, Allow
    Save,
    DontSave,
    Reload,
    SaveAsCopy,
    Overwrite,
};

// Carries out `button` of dialog `d`; false when the dialog stays open
// (a name prompt with an empty name).
bool answer(VelmApp& app, const Dialog& d, DialogButton button);

// OK of a name prompt; false (dialog stays open) when the name is empty.
bool answer_name_prompt(VelmApp& app, const kind::NamePrompt& d);
void answer_move(VelmApp& app, const kind::MoveTo& d);
void answer_delete(VelmApp& app, const kind::ConfirmDelete& d);

enum class UnsavedAnswer { Save, DontSave, Cancel };
void answer_unsaved(VelmApp& app, const kind::UnsavedChanges& d, UnsavedAnswer a);

enum class DiskChangedAnswer { Overwrite, SaveAsCopy, Reload, Cancel };
void answer_disk_changed(VelmApp& app, DiskChangedAnswer a);

void answer_edit_anyway(VelmApp& app);

// Starts the restore job; does nothing while restore_refusal refuses.
void answer_restore(VelmApp& app, const kind::RestoreBackup& d);
void answer_import(VelmApp& app, const kind::ImportLegacy& d, bool sync_connected);
void answer_sign_out(VelmApp& app, const kind::SignOut& d);
void answer_allow_mass_delete(VelmApp& app);

}  // namespace velmora::app::dialogs
