// The one modal dialog of the window (its kinds: app/dialog.hpp; what its
// buttons do: app/dialog_answers.hpp). The frame draws it after the
// panels (dialog_frame): the body draws the dialog from a read-only
// view of the application and reports the button pressed, and the
// application carries the answer out.
#pragma once

#include <optional>
#include <string>

#include "app/dialog.hpp"
#include "app/dialog_answers.hpp"
#include "config/enums.hpp"
#include "i18n/texts.hpp"
#include "notes/paths.hpp"

namespace velmora::app {
class VelmApp;
}

namespace velmora::ui::dialogs {

using notes::paths::RelPath;

// Which dialog is open, and what its answers do, is the application's.
namespace target = app::dialogs::target;
using app::dialogs::NameTarget;
namespace kind = app::dialogs::kind;
using app::dialogs::Dialog;
using app::dialogs::DialogButton;
using app::dialogs::DiskChangedAnswer;
using app::dialogs::UnsavedAnswer;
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
using app::dialogs::delete_enabled;
using app::dialogs::move_row_label;
using app::dialogs::restore_refusal;
using app::dialogs::size_label;

// What a dialog's body shows of the application.
struct DialogView {
    const i18n::Table& t;
    config::DeleteProtection delete_protection = config::DeleteProtection::Confirm;
    bool use_os_trash = false;
    std::optional<std::string> open_note;  // the open note's path, for the unsaved-changes dialog
    bool sync_connected = false;           // signed in: the import may upload at once
    bool opening = false;                  // the dialog's first frame on screen
};

// What the user did in the dialog this frame.
struct DialogResult {
    std::optional<DialogButton> pressed;  // a button that answers the dialog
    bool closed = false;                  // Cancel, or the OK of a message
};

// The open dialog, drawn as a modal over a dimmed backdrop: the frame's
// last step. Escape or a click on the backdrop closes it without an answer.
void dialog_frame(app::VelmApp& app);

// Draws the body of `draft` inside the open modal. The draft is the
// dialog's own copy for this frame: the name typed, the boxes ticked and
// the row chosen go into it.
DialogResult dialog_body(const DialogView& view, Dialog& draft);

}  // namespace velmora::ui::dialogs
