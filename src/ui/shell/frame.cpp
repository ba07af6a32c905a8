// One frame of the window: take in what happened elsewhere (background
// results, search results, sync changes), handle the close request and
// the shortcuts, update the title, draw the panels, the windows and the
// modal dialog, then the end-of-frame bookkeeping.
#include <SDL_scancode.h>

#include "utils/overloaded.hpp"
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/velm_app.hpp"
#include "i18n/fmt.hpp"
#include "ui/panels/conflicts.hpp"
#include "ui/panels/dialogs.hpp"
#include "ui/panels/editor.hpp"
#include "ui/widgets/field_input.hpp"
#include "ui/fonts/fonts.hpp"
#include "ui/panels/search/search_panel.hpp"
#include "ui/panels/settings/settings_apply.hpp"
#include "ui/shell/settling.hpp"
#include "ui/panels/sync_status.hpp"
#include "ui/shell/theme.hpp"

using velmora::i18n::Text;

namespace velmora::app {

namespace {
using utils::Overloaded;

constexpr float kTopBarHeight = 48;
constexpr float kStatusBarHeight = 32;

// The false turns key repeat off, so holding a key down counts as one press.
bool pressed(int scancode) { return ImGui::IsKeyPressed(scancode, false); }

// Removes a key press from the frame's input so no widget sees it.
void consume(int scancode) { ImGui::GetIO().KeysDown[scancode] = false; }

// Byte offset of character `index` (clamped to the end).
std::size_t byte_of(std::string_view s, std::size_t index) {
    // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx). In "aéb", index 2 gives
    // byte 3, because é takes bytes 1 and 2.
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (n == index) return i;
            ++n;
        }
    }
    return s.size();
}
}  // namespace

// Empties the queue without waiting. Hits are appended in the order they arrive, and Done closes
// the search with a summary.
void VelmApp::drain_search() {
    while (auto ev = search_rx.try_recv()) {
        std::visit(Overloaded{
                       [&](notes::search::SearchEvent::Hits& h) {
                           // Events of an earlier search can still be in the queue; the id keeps
                           // them out of the current results.
                           if (h.id != search.request_id) return;
                           for (auto& hit : h.hits) search.results.push_back(std::move(hit));
                       },
                       [&](notes::search::SearchEvent::Done& d) {
                           if (d.id != search.request_id) return;
                           // end_of_frame takes a set cancel handle as a running search, so
                           // clearing it also ends the timed repaints.
                           search.cancel.reset();
                           std::string n = std::to_string(d.total);
                           const auto& t = tr();
                           // Cancelled wins over truncated: a search that was both is reported as
                           // cancelled.
                           std::string_view tmpl = d.cancelled ? t[Text::SearchCancelled] : d.truncated ? t[Text::TooManyResults] : t[Text::SearchCompleted];
                           search.summary = i18n::fmt(tmpl, {{"n", n}});
                           set_status(search.summary);
                       },
                   },
                   ev->value);
    }
}

// Compares the sync status's change counter with the one last seen, so several changes between two
// frames cost one refresh.
void VelmApp::check_sync_changes() {
    auto counter = sync_status->read([](const sync::status::SyncStatus& s) { return s.change_counter; });
    if (counter == last_change_counter_) return;
    last_change_counter_ = counter;
    refresh_tree();
    check_disk_changes();
}

// Returns whether the frame may go on to shortcuts and zoom. It is false only in the frame where a
// close is held back by an unsaved note; the dialog then carries CloseWindow as the action waiting
// for the answer. Once close_confirmed is set, later calls let the close through without asking.
bool VelmApp::handle_close_request() {
    if (!ctx->close_requested() || close_confirmed) return true;
    if (document.doc() && document.doc()->dirty) {
        ctx->cancel_close();
        dialog.show(dialogs::kind::UnsavedChanges{pending::CloseWindow{}});
        return false;
    }
    close_confirmed = true;
    return true;
}

// Keeps the size within 8 to 72: from 71, a step of 2 ends at 72.
void VelmApp::zoom_by(float delta) {
    settings.font_size = std::min(72.0f, std::max(8.0f, settings.font_size + delta));
    settings_dirty = true;
    ui::fonts::set_editor_size(settings.font_size);
}

void VelmApp::apply_zoom(float wheel_steps) {
    if (wheel_steps == 0) return;
    zoom_remainder_ += wheel_steps;
    float whole = std::trunc(zoom_remainder_);
    if (whole == 0) return;
    // Taken off even when the size is already at a limit, so surplus steps don't have to be undone
    // before the wheel works the other way.
    zoom_remainder_ -= whole;
    settings.font_size = std::min(72.0f, std::max(8.0f, settings.font_size + whole));
    settings_dirty = true;
    ui::fonts::set_editor_size(settings.font_size);
}

// Shows the search panel, asks for focus on the keyword and, where it can, fills the keyword from
// the note's selection. With no note, no selection or an empty one, the old keyword stays.
void VelmApp::focus_search() {
    search.focus_keyword = true;
    if (!settings.show_search_panel) {
        settings.show_search_panel = true;
        settings_dirty = true;
    }
    const OpenDoc* doc = document.doc();
    if (!doc || !document.selection()) return;
    auto [a, b] = *document.selection();
    if (a == b) return;
    // The selection counts characters and its ends may come in either order; substr needs ordered
    // byte offsets.
    auto lo = byte_of(doc->text, std::min(a, b)), hi = byte_of(doc->text, std::max(a, b));
    std::string picked = doc->text.substr(lo, hi - lo);
    // A selection over several lines, or of 200 bytes or more, is not used as a keyword. The limit
    // counts bytes, so accented text reaches it with fewer characters.
    if (picked.find('\n') != std::string::npos || picked.find('\r') != std::string::npos || picked.size() >= 200)
        return;
    search.keyword = std::move(picked);
}

// Carries out at most one shortcut a frame, the first that matches in the chain. Ctrl and the
// Super key count alike.
void VelmApp::handle_shortcuts() {
    ImGuiIO& io = ImGui::GetIO();
    const bool cmd = io.KeyCtrl || io.KeySuper;
    auto take = [&](int sc) {
        if (!pressed(sc)) return false;
        consume(sc);
        return true;
    };
    // The modifier is tested before take(), so a plain S is not consumed and stays available for
    // typing.
    if (cmd && take(SDL_SCANCODE_S)) {
        if (document.doc() && document.doc()->editing) save_current(false);
    } else if (cmd && take(SDL_SCANCODE_N)) {
        // With unsaved changes the new note has to wait: the dialog carries NewNote as the action
        // to follow.
        if (!document.doc() || !document.doc()->dirty)
            prompt_new_note(std::nullopt);
        else
            dialog.show(dialogs::kind::UnsavedChanges{pending::NewNote{}});
    } else if (cmd && take(SDL_SCANCODE_F)) {
        focus_search();
    } else if (cmd && take(SDL_SCANCODE_E)) {
        if (document.doc() && !document.doc()->editing) begin_edit();
    } else if (cmd && (take(SDL_SCANCODE_EQUALS) || take(SDL_SCANCODE_KP_PLUS))) {
        zoom_by(2);
    } else if (cmd && (take(SDL_SCANCODE_MINUS) || take(SDL_SCANCODE_KP_MINUS))) {
        zoom_by(-2);
    } else if (!cmd && take(SDL_SCANCODE_F5)) {
        // The same two steps as after a sync change, here without looking at the counter.
        refresh_tree();
        check_disk_changes();
    } else if (cmd && take(SDL_SCANCODE_T)) {
        open_todo();
    }
}

std::string VelmApp::window_title() const {
    const OpenDoc* doc = document.doc();
    if (!doc) return std::string("Velmora v") + kVersion;
    return "Velmora - " + doc->path.str() + (doc->dirty ? " •" : "");
}

void VelmApp::update_title() {
    std::string title = window_title();
    // The title is worked out every frame but handed to the window only when it differs.
    if (title == last_title_) return;
    ctx->set_title(title);
    last_title_ = std::move(title);
}

// Runs after all panels and dialogs, so it sees what they changed in this frame, and decides when
// the next frame is due if no input comes.
void VelmApp::end_of_frame() {
    auto [state, request] = sync_status->read([](const sync::status::SyncStatus& s) {
        return std::make_pair(s.state, s.confirm_deletion);
    });
    if (state == sync::status::SyncState::NeedsConfirmation && request) {
        // The flag limits the question to once while the request stands. If another dialog is open
        // the flag stays unset, so a later frame asks; it is cleared when the request goes away.
        if (!mass_delete_prompted_ && !dialog.is_open()) {
            mass_delete_prompted_ = true;
            dialog.show(dialogs::kind::ConfirmMassDelete{request->first, request->second});
            ctx->request_repaint_after(0);  // drawn by the next frame, without waiting for input
        }
    } else {
        mass_delete_prompted_ = false;
    }
    // Several changes within one frame lead to a single save here.
    if (settings_dirty) save_settings();
    want_interface_texts();
    // Whatever changed the size (zoom, Settings, an import), the editor's
    // font is baked at it before the next frame.
    if (options_.install_fonts) ui::fonts::set_editor_size(settings.font_size);
    if (ui::frame_needs_successor()) ctx->request_repaint_after(0);
    // The About window's spinner turns while the update check runs.
    if (about_open && std::holds_alternative<update_state::Checking>(update)) ctx->request_repaint_after(0.1);
    auto busy_state = sync_busy();
    // Background work finishes without any input, so while it runs a frame is drawn about four
    // times a second to collect its results.
    if (jobs.busy() || search.cancel || busy_state == sync::status::SyncState::SigningIn ||
        busy_state == sync::status::SyncState::Syncing)
        ctx->request_repaint_after(0.25);
}

void VelmApp::ui(app::Toolkit&) {
    drain_background();
    drain_search();
    check_sync_changes();
    bool go_on = handle_close_request();
    // Taken even while a dialog is open, so that wheel steps made then are dropped and do not zoom
    // once it closes.
    const float zoom_steps = ctx->take_zoom_steps();
    if (go_on && !dialog.is_open()) {
        handle_shortcuts();
        apply_zoom(zoom_steps);
    }
    update_title();

    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 display = io.DisplaySize;
    const ImGuiWindowFlags fixed = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus;
    // Both bars share this colour, pushed before the first and popped after the second, so the
    // panels below keep the style's own.
    ImU32 panel_bg = ctx->dark() ? ImGui::GetColorU32(ImGuiCol_WindowBg)
                                 : IM_COL32(ui::theme::palette(ui::theme::current_scheme()).panel_bg.r,
                                            ui::theme::palette(ui::theme::current_scheme()).panel_bg.g,
                                            ui::theme::palette(ui::theme::current_scheme()).panel_bg.b, 255);

    // Top bar.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(display.x, kTopBarHeight));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, panel_bg);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 5));
    ImGui::Begin("##top", nullptr, fixed | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar);
    top_bar_ui();
    ImGui::End();
    ImGui::PopStyleVar();

    // Status bar.
    ImGui::SetNextWindowPos(ImVec2(0, display.y - kStatusBarHeight));
    ImGui::SetNextWindowSize(ImVec2(display.x, kStatusBarHeight));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 3));
    ImGui::Begin("##status", nullptr, fixed | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar);
    status_bar_ui();
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();

    // Left panel: the note tree.
    const float body_top = kTopBarHeight, body_h = std::max(50.0f, display.y - kTopBarHeight - kStatusBarHeight);
    float left_w = ctx->panel_width("left", std::clamp(settings.left_panel_width, 160.0f, 600.0f));
    // The first clamp bounds only the fallback from the settings; this one bounds whatever width
    // the toolkit returned.
    left_w = std::clamp(left_w, 160.0f, 600.0f);
    ImGui::SetNextWindowPos(ImVec2(0, body_top));
    ImGui::SetNextWindowSize(ImVec2(left_w, body_h), ImGuiCond_Always);
    // Equal minimum and maximum heights leave only the width to drag, within the same 160 to 600
    // as the clamp.
    ImGui::SetNextWindowSizeConstraints(ImVec2(160, body_h), ImVec2(600, body_h));
    ImGui::Begin("##tree", nullptr, fixed);
    tree_panel_ui();
    // Must be read before End, while the tree is still the current window. A dragged width is
    // stored for the next frame; the note panel below still uses left_w.
    float dragged = ImGui::GetWindowWidth();
    ImGui::End();
    if (dragged != left_w) ctx->set_panel_width("left", dragged);

    // Right panel: the search panel, or the strip while it is hidden.
    const float right_w = ui::search::right_panel(*this, body_top, body_h);

    // Central panel: the open note.
    ImGui::SetNextWindowPos(ImVec2(left_w, body_top));
    ImGui::SetNextWindowSize(ImVec2(std::max(50.0f, display.x - left_w - right_w), body_h));
    ImGui::Begin("##note", nullptr, fixed | ImGuiWindowFlags_NoResize);
    ui::editor::editor_panel(*this);
    ImGui::End();

    // Windows.
    if (about_open) {
        // 340 points wide; as high as its texts (wrapped at that width) need.
        ImGui::SetNextWindowSizeConstraints(ImVec2(340, 0), ImVec2(340, std::max(420.0f, display.y * 0.9f)));
        // ImGui takes the window's identity from the part starting at ###, so a translated title
        // does not make it a new window.
        std::string title = std::string(tr()[Text::About]) + "###about";
        if (ImGui::Begin(title.c_str(), &about_open,
                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize))
            about_ui();
        // End is due even when Begin returns false.
        ImGui::End();
    }

    ui::sync_status::window(*this);
    ui::conflicts::window(*this);
    ui::settings::settings_frame(*this);

    // Comes after the panels and windows, so a dialog they open shows in this same frame. One
    // opened in end_of_frame is too late for that and asks for another frame.
    ui::dialogs::dialog_frame(*this);
    ui::field_input::end_frame();
    end_of_frame();
}

}  // namespace velmora::app
