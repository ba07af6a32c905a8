// The one modal dialog of the window (its kinds: app/dialog.hpp). The
// frame draws it after the panels (dialog_frame), and the button pressed
// runs its answer (app/dialog_answers.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/dialog.hpp"
#include "app/dialog_answers.hpp"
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

// The decisions and answers of the dialogs belong to the application
// (app/dialog_answers.hpp); the drawing reaches them by these names.
using app::dialogs::delete_enabled;
using app::dialogs::move_row_label;
using app::dialogs::restore_refusal;
using app::dialogs::size_label;
using app::dialogs::answer_allow_mass_delete;
using app::dialogs::answer_delete;
using app::dialogs::answer_disk_changed;
using app::dialogs::answer_edit_anyway;
using app::dialogs::answer_import;
using app::dialogs::answer_move;
using app::dialogs::answer_name_prompt;
using app::dialogs::answer_restore;
using app::dialogs::answer_sign_out;
using app::dialogs::answer_unsaved;
using app::dialogs::DiskChangedAnswer;
using app::dialogs::UnsavedAnswer;

// Draws the open dialog as a modal over the window and carries out the
// button pressed; the dialog stays open unless answered, dismissed or
// replaced during the frame.
void dialog_frame(app::VelmApp& app);

}  // namespace velmora::ui::dialogs
