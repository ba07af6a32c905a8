// The one place where a command of the toolbar, its menus or a shortcut is
// carried out, and the operations only commands use: zooming, the
// language, the colours and theme, copying the editor's selection and the
// search shortcut.
#include <algorithm>

#include "app/velm_app.hpp"
#include "platform/opener.hpp"
#include "utils/overloaded.hpp"
#include "utils/utf8.hpp"

using velmora::i18n::Text;

namespace velmora::app {

namespace {
constexpr const char* kDashes = "--------------------------------";
constexpr const char* kEquals = "================================";

// A selection of the search shortcut longer than this, or with a line
// break, is not taken as the keyword.
constexpr std::size_t kMaxKeywordBytes = 200;
}  // namespace

void VelmApp::carry_out(const Command& command) {
    // std::visit needs a handler for each kind of Command, so a kind added to the variant without
    // a lambda here does not compile.
    std::visit(utils::Overloaded{
                   [&](Act act) { carry_out_act(act); },
                   [&](SetColorScheme c) { set_color_scheme(c.scheme); },
                   [&](SetTheme c) { set_theme(c.theme); },
               },
               command);
}

void VelmApp::carry_out_act(Act act) {
    const OpenDoc* doc = document.doc();
    // True only with a note open, so the cases below that test editing need no null check of their
    // own.
    const bool editing = doc && doc->editing;
    // Without a default label, a compiler that warns about unhandled enumerators can point at an
    // Act added without a case.
    switch (act) {
        case Act::OpenNotesFolder: (void)platform::open_path(paths.notes_dir); return;
        case Act::Refresh:
            refresh_tree();
            check_disk_changes();
            return;
        case Act::NewNote: return new_note();
        case Act::NewFolder: return prompt_new_folder(std::nullopt);
        case Act::Edit:
            if (doc && !editing) begin_edit();
            return;
        case Act::Save:
            if (editing) (void)save_current(false);
            return;
        case Act::Cancel:
            if (editing) revert_edit();
            return;
        case Act::SaveAsCopy: return save_as_copy();
        case Act::InsertDashes:
        case Act::InsertEquals:
            // Both rules share this body, so act is tested again to choose the text.
            if (editing) document.insert_at_caret(act == Act::InsertDashes ? kDashes : kEquals);
            return;
        case Act::Copy: return copy_selection();
        case Act::ZoomIn: return zoom_by(2);
        case Act::ZoomOut: return zoom_by(-2);
        case Act::ToggleWrap:
            settings.word_wrap = !settings.word_wrap;
            settings_dirty = true;
            return;
        case Act::Backup: return start_backup();
        case Act::RestoreFromBackup: return pick_restore();
        case Act::ImportLegacy: return pick_legacy_import();
        case Act::OpenBackupsFolder: (void)platform::open_path(paths.backups_dir); return;
        case Act::ResolveConflicts: return open_conflicts();
        case Act::ToggleCloudSync: sync_view.toggle_window(); return;
        case Act::SwitchLanguage: return switch_language();
        // Starts from the settings as they are now; a copy left from an earlier opening is
        // replaced.
        case Act::OpenSettings: settings_copy = settings_view::fresh_copy(settings); return;
        case Act::OpenAbout: about_open = true; return;
        case Act::FocusSearch: return focus_search();
        case Act::OpenTodo: return open_todo();
        case Act::CheckForUpdates: return start_update_check();
    }
}

void VelmApp::new_note() {
    // With unsaved edits the name prompt is not opened here; the dialog is given the new note as
    // its pending action instead.
    if (document.doc() && document.doc()->dirty)
        dialog.show(dialogs::kind::UnsavedChanges{pending::NewNote{}});
    else
        prompt_new_note(std::nullopt);
}

// Gives the selection as character positions with the smaller first, since the stored pair may run
// backwards: (9, 4) becomes {4, 9}. No note, no selection and an empty one all give none, so
// callers may use document.doc() without a check once they hold a range.
std::optional<CharRange> VelmApp::copyable_selection() const {
    const auto& selection = document.selection();
    if (!document.doc() || !selection || selection->first == selection->second) return std::nullopt;
    const auto [a, b] = *selection;
    return CharRange{std::min(a, b), std::max(a, b)};
}

void VelmApp::copy_selection() {
    const auto range = copyable_selection();
    if (!range) return;
    const std::string& text = document.doc()->text;
    // The range counts characters while substr counts bytes. In "héllo" the characters 1 to 3 are
    // the bytes 1 to 4, because "é" takes two.
    const auto from = utils::utf8_byte_of_char(text, range->first);
    const auto to = utils::utf8_byte_of_char(text, range->second);
    if (from < to) ctx->copy_to_clipboard(text.substr(from, to - from));
    // The click took the editor's focus; the editor takes it back with
    // the same selection later in this frame.
    document.restore_selection(*range);
    set_status(std::string(tr()[Text::Copied]));
}

void VelmApp::zoom_by(float delta) {
    // Held between 8 and 72, so a step near a limit is shortened: 71 plus 2 gives 72, and 9 minus
    // 2 gives 8.
    settings.font_size = std::min(72.0f, std::max(8.0f, settings.font_size + delta));
    settings_dirty = true;
    // The hook is optional; it gets the clamped size, not the requested one.
    if (options_.look.set_editor_size) options_.look.set_editor_size(settings.font_size);
}

void VelmApp::focus_search() {
    // Set before the returns below, so the keyword box is focused even when no selection can be
    // taken over.
    search.focus_keyword = true;
    if (!settings.show_search_panel) {
        settings.show_search_panel = true;
        settings_dirty = true;
    }
    // Without a usable selection the keyword already in the box stays.
    const auto range = copyable_selection();
    if (!range) return;
    const std::string& text = document.doc()->text;
    const auto from = utils::utf8_byte_of_char(text, range->first);
    const auto to = utils::utf8_byte_of_char(text, range->second);
    std::string picked = text.substr(from, to - from);
    // The limit counts bytes and is itself refused: 199 bytes pass, 200 do not, and 100 two-byte
    // letters already reach it.
    if (picked.find_first_of("\r\n") != std::string::npos || picked.size() >= kMaxKeywordBytes) return;
    search.keyword = std::move(picked);
}

void VelmApp::switch_language() {
    settings.language = settings.language == config::Language::Zh ? config::Language::En : config::Language::Zh;
    settings_dirty = true;
    // The config is built after the assignment above, so whatever it draws from settings is
    // already the new language.
    send_worker(sync::worker::command::UpdateSettings{sync_config()});
}

void VelmApp::set_color_scheme(config::ColorScheme scheme) {
    settings.color_scheme = scheme;
    if (options_.look.set_colors) options_.look.set_colors(scheme);
    settings_dirty = true;
}

void VelmApp::set_theme(config::ThemeChoice theme) {
    settings.theme = theme;
    // The theme goes to the toolkit context directly, unlike the colours, which go through an
    // optional hook of the look.
    ctx->set_theme_preference(preference_of(theme));
    settings_dirty = true;
}

}  // namespace velmora::app
