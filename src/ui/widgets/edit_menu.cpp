/*
 * Offers the usual edit commands in a right-click menu and carries them out on a string. Drawing
 * the menu only records the chosen action; `apply` then changes the text or the clipboard and
 * returns the new selection with a flag that tells whether the text changed. `set_selection` puts
 * such a selection back into the field, whichever of the two kinds of text field owns the id.
 * Selections are counted in characters throughout, and `apply` converts them to bytes for itself.
 */
#include "ui/widgets/edit_menu.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "ui/widgets/context_menu.hpp"
#include "ui/widgets/text_box.hpp"
#include "ui/widgets/text_model.hpp"
#include "utils/utf8.hpp"

using velmora::i18n::Text;

namespace velmora::ui::edit_menu {

MenuLabels MenuLabels::from(const i18n::Table& t) {
    // The values are matched by position, so their order must follow the fields of `MenuLabels`.
    return {std::string(t[Text::Cut]), std::string(t[Text::Copy]), std::string(t[Text::Paste]), std::string(t[Text::Delete]), std::string(t[Text::SelectAll])};
}

// Copy and Select all work in a read-only field. Paste does not look at the clipboard here;
// `apply` deals with an empty one.
bool enabled(EditAction action, bool editable, bool has_selection) {
    switch (action) {
        case EditAction::Cut:
        case EditAction::Delete: return editable && has_selection;
        case EditAction::Copy: return has_selection;
        case EditAction::Paste: return editable;
        case EditAction::SelectAll: return true;
    }
    return false;
}

namespace {
constexpr float kMenuWidth = 180;
}  // namespace

void menu_item(std::optional<EditAction>& chosen, std::string_view label, std::string_view shortcut, bool on,
               EditAction action) {
    // `chosen` is written only on a click, so successive calls can share it without wiping an
    // earlier choice.
    if (ui::context_menu::item({{}, label, shortcut, on}, false, kMenuWidth)) chosen = action;
}

void context_menu(std::optional<EditAction>& chosen, const MenuLabels& labels, bool editable, bool has_selection) {
    menu_item(chosen, labels.cut, "Ctrl+X", enabled(EditAction::Cut, editable, has_selection), EditAction::Cut);
    menu_item(chosen, labels.copy, "Ctrl+C", enabled(EditAction::Copy, editable, has_selection), EditAction::Copy);
    menu_item(chosen, labels.paste, "Ctrl+V", enabled(EditAction::Paste, editable, has_selection), EditAction::Paste);
    menu_item(chosen, labels.del, "Del", enabled(EditAction::Delete, editable, has_selection), EditAction::Delete);
    ui::context_menu::separator();
    menu_item(chosen, labels.select_all, "Ctrl+A", true, EditAction::SelectAll);
}

EditResult apply(EditAction action, std::string& text, std::size_t start, std::size_t end, bool editable) {
    using text_box::byte_of_char;
    using text_box::count_chars;
    const std::size_t n = count_chars(text);
    // Positions beyond the text are pulled back to its end before they are converted.
    const std::size_t s = std::min(start, n), e = std::min(end, n);
    // Strings are cut by bytes, not characters: in "aéb" the characters 1 to 2 are the bytes 1 to
    // 3.
    const std::size_t bs = byte_of_char(text, s), be = byte_of_char(text, e);
    const EditResult unchanged{s, e, false};
    switch (action) {
        case EditAction::Cut:
            // With nothing selected, Cut returns before it touches the clipboard, which keeps its
            // contents.
            if (!editable || bs >= be) return unchanged;
            ImGui::SetClipboardText(text.substr(bs, be - bs).c_str());
            text.erase(bs, be - bs);
            return {s, s, true};
        case EditAction::Copy:
            if (bs < be) ImGui::SetClipboardText(text.substr(bs, be - bs).c_str());
            return unchanged;
        case EditAction::Paste: {
            if (!editable) return unchanged;
            const char* clip = ImGui::GetClipboardText();
            if (!clip || !*clip) return unchanged;
            // Invalid bytes from another program are converted first, so that they do not get into
            // the text.
            const std::string pasted = utils::is_valid_utf8(clip) ? std::string(clip) : utils::to_utf8_lossy(clip);
            // With no selection both ends are equal and the replacement is a plain insertion.
            const std::size_t from = std::min(bs, be), to = std::max(bs, be);
            text.replace(from, to - from, pasted);
            // The caret is a character position, so the pasted characters are counted, not its
            // bytes. Pasting "XY" over characters 1 to 3 of "hello" gives "hXYlo" with the caret
            // at 3.
            const std::size_t c = count_chars(pasted);
            const std::size_t at = std::min(s, e);
            return {at + c, at + c, true};
        }
        case EditAction::Delete:
            if (!editable || bs >= be) return unchanged;
            text.erase(bs, be - bs);
            return {s, s, true};
        // Changes the selection alone, so the flag stays false.
        case EditAction::SelectAll: return {0, n, false};
    }
    return unchanged;
}

void set_selection(ImGuiID id, std::size_t start, std::size_t end) {
    // A field with a `text_box` model is served first. Failing that, the range goes straight into
    // ImGui's edit state if that state belongs to this id, and otherwise to `text_box` after all.
    if (text_box::model(id)) {
        text_box::set_selection(id, start, end);
        return;
    }
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.InputTextState.ID == id) {
        // The toolkit's field counts 16-bit units; characters above
        // U+FFFF never reach it intact, so characters and units agree.
        ImGuiInputTextState& st = g.InputTextState;
        // Both ends are limited to the field's current length, since ImGui uses them as indices
        // into its buffer.
        const int len = st.CurLenW;
        st.Stb.select_start = static_cast<int>(std::min<std::size_t>(start, static_cast<std::size_t>(len)));
        st.Stb.select_end = static_cast<int>(std::min<std::size_t>(end, static_cast<std::size_t>(len)));
        // The caret goes to the end of the selection, and the flag below makes the field scroll to
        // it.
        st.Stb.cursor = st.Stb.select_end;
        st.CursorFollow = true;
        return;
    }
    text_box::set_selection(id, start, end);
}

}  // namespace velmora::ui::edit_menu
