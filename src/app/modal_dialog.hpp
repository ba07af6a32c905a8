// The one modal dialog of the window, as the application holds it. One
// part of VelmApp, on the main thread only.
//
// Whoever needs an answer shows a new dialog, which replaces the one open;
// nothing is queued. The frame takes the dialog out while it draws it and
// puts it back only when it stays open and no other dialog was shown
// meanwhile (a dialog shown by an answer, such as an error, wins).
#pragma once

#include <optional>
#include <utility>

#include "app/dialog.hpp"

namespace velmora::app {

class ModalDialog {
public:
    void show(dialogs::Dialog dialog) { dialog_ = std::move(dialog); }
    void close() { dialog_.reset(); }
    bool is_open() const { return dialog_.has_value(); }
    // The open dialog; null when none is open.
    const dialogs::Dialog* current() const { return dialog_ ? &*dialog_ : nullptr; }
    // The open dialog when it is of kind K; null otherwise.
    template <class K>
    const K* current_as() const {
        return dialog_ ? std::get_if<K>(&*dialog_) : nullptr;
    }

    // Takes the open dialog out for drawing (none: no dialog).
    std::optional<dialogs::Dialog> take() { return std::exchange(dialog_, std::nullopt); }
    // Puts a dialog taken out back, unless another one was shown since.
    void put_back(dialogs::Dialog dialog) {
        if (!dialog_) dialog_ = std::move(dialog);
    }

private:
    std::optional<dialogs::Dialog> dialog_;
};

}  // namespace velmora::app
