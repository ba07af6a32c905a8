// A toolbar button and its keyboard shortcut give the same command, so
// they must leave the same state behind: each row presses the button
// through ImGui's input (press and release in separate frames) on one
// fresh application and sends the shortcut to another, then compares
// what the user would see.
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <functional>
#include <string>

#include "click_fixture.hpp"

using velmora::i18n::Text;

using namespace velmora;
using namespace velmora::testing;
namespace dlg = velmora::app::dialogs;

namespace {

// One button and its shortcut: the state before, what to compare after.
struct Row {
    const char* what;
    Text caption;
    int key;
    bool ctrl;
    std::function<void()> before;
    std::function<std::string()> effect;
    std::string expected;
};

class ButtonsAndShortcuts : public ClickFixture {
protected:
    // The names at the top of the tree, in order.
    std::string top_names() const {
        std::string out;
        for (const auto& node : app->tree) out += node.name + ";";
        return out;
    }
    // A fresh application over an emptied notes folder.
    void restart() {
        std::filesystem::remove_all(paths.notes_dir);
        std::filesystem::create_directories(paths.notes_dir);
        make_app();
        frames(2);
    }
};

}  // namespace

TEST_F(ButtonsAndShortcuts, EachButtonAndItsShortcutLeaveTheSameState) {
    const auto open_note = [this] {
        write("n.txt", "one");
        app->load_file(rel("n.txt"));
    };
    const Row rows[] = {
        {"Refresh", Text::Refresh, SDL_SCANCODE_F5, false,
         [this] {
             write("seen.txt", "x");
             app->refresh_tree();
             drain(1);
             write("later.txt", "y");
         },
         [this] {
             drain(1);
             return top_names();
         },
         "later.txt;seen.txt;"},
        {"New with unsaved edits", Text::New, SDL_SCANCODE_N, true, [this] { edit("n.txt", "one", "two"); },
         [this] {
             auto* ask = dialog_as<dlg::kind::UnsavedChanges>();
             if (!ask) return std::string("no question");
             return std::string(std::holds_alternative<app::pending::NewNote>(ask->pending) ? "asks, then new note"
                                                                                             : "asks, then other");
         },
         "asks, then new note"},
        {"New", Text::New, SDL_SCANCODE_N, true, open_note,
         [this] {
             auto* prompt = dialog_as<dlg::kind::NamePrompt>();
             return std::string(prompt && std::holds_alternative<dlg::target::NewNote>(prompt->target) ? "name prompt"
                                                                                                       : "none");
         },
         "name prompt"},
        {"Edit", Text::Edit, SDL_SCANCODE_E, true, open_note,
         [this] { return std::string(app->document.doc() && app->document.doc()->editing ? "editing" : "read-only"); }, "editing"},
        {"Save", Text::Save, SDL_SCANCODE_S, true, [this] { edit("n.txt", "one", "two 𝄞"); },
         [this] { return read("n.txt") + (app->document.doc()->editing ? " editing" : " read-only"); },
         "two 𝄞 read-only"},
        {"Zoom In", Text::ZoomIn, SDL_SCANCODE_EQUALS, true, [this] { app->settings.font_size = 70; },
         [this] { return std::to_string(app->settings.font_size) + (app->settings_dirty ? "" : " saved"); },
         "72.000000 saved"},
        {"Zoom Out", Text::ZoomOut, SDL_SCANCODE_MINUS, true, [this] { app->settings.font_size = 15; },
         [this] { return std::to_string(app->settings.font_size) + (app->settings_dirty ? "" : " saved"); },
         "13.000000 saved"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        restart();
        row.before();
        frames(2);
        click(toolbar_button(app->tr()[row.caption]));
        const std::string by_button = row.effect();

        restart();
        row.before();
        frames(2);
        key(row.key, row.ctrl);
        const std::string by_shortcut = row.effect();

        EXPECT_EQ(by_button, row.expected);
        EXPECT_EQ(by_shortcut, row.expected);
    }
}

TEST_F(ButtonsAndShortcuts, ShortcutsOnlyActWhereTheirButtonIsEnabled) {
    // Read-only: Save does nothing; editing: Edit does nothing.
    write("n.txt", "one");
    app->load_file(rel("n.txt"));
    frames(2);
    key(SDL_SCANCODE_S, true);
    EXPECT_FALSE(app->document.doc()->editing);
    EXPECT_FALSE(app->status_message);
    app->begin_edit();
    app->document.doc()->text = "changed";
    app->document.doc()->dirty = true;
    key(SDL_SCANCODE_E, true);
    EXPECT_TRUE(app->document.doc()->editing);
    EXPECT_EQ(app->document.doc()->text, "changed");
    EXPECT_EQ(read("n.txt"), "one");
}
