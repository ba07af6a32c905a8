// One frame of the window: the application takes in what happened
// elsewhere and handles the close request; the shortcuts and the wheel
// zoom act when no dialog is open; then the title, the panels, the
// floating windows and the modal dialog are drawn, each command carried
// out as soon as it is given; last the application's end-of-frame
// bookkeeping.
#include "ui/shell/main_window.hpp"

#include <imgui.h>

#include <algorithm>

#include "ui/panels/about.hpp"
#include "ui/panels/conflicts.hpp"
#include "ui/panels/dialogs.hpp"
#include "ui/panels/editor.hpp"
#include "ui/panels/file_tree/tree_panel.hpp"
#include "ui/panels/search/search_panel.hpp"
#include "ui/panels/settings/settings_window.hpp"
#include "ui/panels/status_bar.hpp"
#include "ui/panels/sync_status.hpp"
#include "ui/panels/toolbar.hpp"
#include "ui/shell/settling.hpp"
#include "ui/shell/shortcuts.hpp"
#include "ui/shell/theme.hpp"
#include "ui/widgets/field_input.hpp"

using velmora::i18n::Text;

namespace velmora::ui {

namespace {
constexpr float kStatusBarHeight = 32;
constexpr ImGuiWindowFlags kFixed = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                    ImGuiWindowFlags_NoBringToFrontOnFocus;
constexpr ImGuiWindowFlags kBar = kFixed | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar;

// The bars' background: the scheme's panel colour, or the dark style's.
ImU32 bar_background(const app::Toolkit& toolkit) {
    if (toolkit.dark()) return ImGui::GetColorU32(ImGuiCol_WindowBg);
    const theme::Rgb bg = theme::palette(theme::current_scheme()).panel_bg;
    return IM_COL32(bg.r, bg.g, bg.b, 255);
}

// What the bars and the title show of the application's state. The window
// loop draws only on input; a frame in which this changes (a click carried
// out after the toolbar was drawn, a dialog answered, a note reopened) asks
// for one more, so that the change shows without waiting for more input.
struct Face {
    std::string title;
    bool editing = false;
    bool dirty = false;
    app::Caret caret;
    bool dialog_open = false;
    std::optional<std::string> busy;
    std::optional<std::string> status;

    static Face of(const app::VelmApp& app) {
        const app::OpenDoc* doc = app.document.doc();
        return Face{app.window_title(),  doc && doc->editing, doc && doc->dirty,     app.document.caret(),
                    app.dialog.is_open(), app.jobs.busy(),     app.status_message};
    }
    bool operator==(const Face& o) const {
        return title == o.title && editing == o.editing && dirty == o.dirty && caret.line == o.caret.line &&
               caret.col == o.caret.col && dialog_open == o.dialog_open && busy == o.busy && status == o.status;
    }
};

toolbar::ToolbarView toolbar_view(const app::VelmApp& app) {
    toolbar::ToolbarView v;
    v.texts = &app.tr();
    v.note_open = app.document.doc() != nullptr;
    v.editing = v.note_open && app.document.doc()->editing;
    v.can_copy = app.copyable_selection().has_value();
    v.word_wrap = app.settings.word_wrap;
    v.open_conflicts = app.sync_view.status()->read([](const sync::status::SyncStatus& s) { return s.conflicts.size(); });
    v.theme = app.settings.theme;
    v.color_scheme = app.settings.color_scheme;
    return v;
}
}  // namespace

MainWindow::MainWindow(std::unique_ptr<app::VelmApp> app) : owned_(std::move(app)), app_(*owned_) {
    app_.ctx->set_clipboard_writer([](const std::string& text) { ImGui::SetClipboardText(text.c_str()); });
}

MainWindow::MainWindow(app::VelmApp& app) : app_(app) {
    app_.ctx->set_clipboard_writer([](const std::string& text) { ImGui::SetClipboardText(text.c_str()); });
}

void MainWindow::save() { app_.save(); }

void MainWindow::on_exit() { app_.on_exit(); }

void MainWindow::ui(app::Toolkit&) {
    const bool input_allowed = app_.begin_frame();
    const float zoom_steps = app_.ctx->take_zoom_steps();
    if (input_allowed) {
        if (auto command = take_shortcut()) app_.carry_out(*command);
        app_.apply_zoom(zoom_steps);
    }
    app_.update_title();
    const Face drawn = Face::of(app_);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, bar_background(*app_.ctx));
    const float top = top_bar();
    status_bar();
    ImGui::PopStyleColor();
    side_and_central_panels(top);
    windows();
    dialogs::dialog_frame(app_);
    field_input::end_frame();
    app_.end_of_frame();
    if (frame_needs_successor() || !(Face::of(app_) == drawn)) app_.ctx->request_repaint_after(0);
}

float MainWindow::top_bar() {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const ImVec2 padding(6, 5);
    // The toolbar leaves 170 points to the sync indicator, and takes at
    // least 200; its buttons are laid out for that width before the bar
    // is begun, so that the bar is as high as their rows in this frame.
    const float toolbar_width = std::max(display.x - 2 * padding.x - 170.0f, 200.0f);
    const toolbar::ToolbarView view = toolbar_view(app_);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1, ImGui::GetStyle().ItemSpacing.y));
    const toolbar::Layout layout = toolbar::fit(view, toolbar_width);
    const float toolbar_height = toolbar::height(layout);
    ImGui::PopStyleVar();
    const float bar_height = toolbar_height + 2 * padding.y;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(display.x, bar_height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::Begin("##top", nullptr, kBar);
    ImGui::BeginChild("##toolbar", ImVec2(toolbar_width, toolbar_height), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1, ImGui::GetStyle().ItemSpacing.y));
    // Carried out at once: the panels drawn after the toolbar show its effect.
    if (auto command = toolbar::toolbar(view, layout)) app_.carry_out(*command);
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ImGui::SameLine();
    if (auto command = sync_status::indicator(app_)) app_.carry_out(*command);
    ImGui::End();
    ImGui::PopStyleVar();
    return bar_height;
}

void MainWindow::status_bar() {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0, display.y - kStatusBarHeight));
    ImGui::SetNextWindowSize(ImVec2(display.x, kStatusBarHeight));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 3));
    ImGui::Begin("##status", nullptr, kBar);
    status_bar::draw(app_);
    ImGui::End();
    ImGui::PopStyleVar();
}

void MainWindow::side_and_central_panels(float top) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float height = std::max(50.0f, display.y - top - kStatusBarHeight);
    app::Toolkit& toolkit = *app_.ctx;
    // Left: the note tree, as wide as the user dragged it.
    const float stored = toolkit.panel_width("left", std::clamp(app_.settings.left_panel_width, 160.0f, 600.0f));
    const float left_w = std::clamp(stored, 160.0f, 600.0f);
    ImGui::SetNextWindowPos(ImVec2(0, top));
    ImGui::SetNextWindowSize(ImVec2(left_w, height), ImGuiCond_Always);
    ImGui::SetNextWindowSizeConstraints(ImVec2(160, height), ImVec2(600, height));
    ImGui::Begin("##tree", nullptr, kFixed);
    file_tree::tree_panel(app_);
    const float dragged = ImGui::GetWindowWidth();
    ImGui::End();
    if (dragged != left_w) toolkit.set_panel_width("left", dragged);
    // Right: the search panel, or its strip while it is hidden.
    const float right_w = search::right_panel(app_, top, height);
    // Centre: the open note.
    ImGui::SetNextWindowPos(ImVec2(left_w, top));
    ImGui::SetNextWindowSize(ImVec2(std::max(50.0f, display.x - left_w - right_w), height));
    ImGui::Begin("##note", nullptr, kFixed | ImGuiWindowFlags_NoResize);
    editor::editor_panel(app_);
    ImGui::End();
}

void MainWindow::windows() {
    about_window();
    sync_status::window_frame(app_);
    conflicts::window(app_);
    settings::settings_frame(app_);
}

void MainWindow::about_window() {
    if (!app_.about_open) return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // 340 points wide; as high as its texts (wrapped at that width) need.
    ImGui::SetNextWindowSizeConstraints(ImVec2(340, 0), ImVec2(340, std::max(420.0f, display.y * 0.9f)));
    const std::string title = std::string(app_.tr()[Text::About]) + "###about";
    std::optional<app::Command> command;
    if (ImGui::Begin(title.c_str(), &app_.about_open,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize))
        command = about::body({&app_.tr(), &app_.update, &app_.paths, app_.font_description});
    ImGui::End();
    if (command) app_.carry_out(*command);
}

}  // namespace velmora::ui
