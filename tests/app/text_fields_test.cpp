// The one-line fields of the window as a user meets them: the name
// prompts, the search keyword and the device name take text typed through
// the window system (characters above U+FFFF included) and keep its exact
// bytes; a name prompt opens with its proposed name selected, so typing
// replaces it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "click_fixture.hpp"
#include "ui/panels/dialogs.hpp"
#include "app/tree_choices.hpp"
#include "app/settings_copy.hpp"
#include "ui/widgets/text_input.hpp"

using namespace velmora;
using namespace velmora::testing;
namespace dlg = velmora::ui::dialogs;

namespace {

// This and the next character lie above U+FFFF, so each takes four bytes in UTF-8 and two units in
// UTF-16. Text cut or converted one 16-bit unit at a time would break them.
constexpr const char* kBeach = "\U0001F3D6";
constexpr const char* kGrin = "\U0001F600";

class TextFields : public ClickFixture {
protected:
    // Goes through KeyMap because `key` takes the backend's own key index, not an ImGuiKey value.
    // The `false` is Ctrl, which the paste test passes as true.
    void press(ImGuiKey key, bool shift = false) { this->key(ImGui::GetIO().KeyMap[key], false, shift); }

    // A field's scroll area, found by the field's id among the windows.
    static ImGuiWindow* field_area(const char* str_id) {
        // Dear ImGui names a child window as its parent's name, a slash, the id, an underscore and
        // a hash. With both separators in the pattern, "##typed" gives "/##typed-area_", so a
        // longer id that merely contains it does not match.
        const std::string part = std::string("/") + str_id + "-area_";
        // ImGui keeps windows that are no longer drawn in this list; Active leaves out those of a
        // closed dialog or panel.
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::strstr(w->Name, part.c_str()) && w->Active) return w;
        return nullptr;
    }
    // The ASSERT leaves only this helper, so a test whose field is missing still runs on after the
    // failure is recorded.
    void click_field(const char* str_id) {
        ImGuiWindow* w = field_area(str_id);
        ASSERT_TRUE(w) << str_id << " is not drawn";
        click(ImVec2(w->Pos.x + w->Size.x * 0.5f, w->Pos.y + w->Size.y * 0.5f));
    }
};

}  // namespace

TEST_F(TextFields, RenamingAnEmojiNameByOneLetterKeepsTheEmojisBytes) {
    const std::string name = std::string("旅行") + kBeach + "計畫";
    write(name + ".txt", "beach");
    app->refresh_tree();
    drain(1);
    app::file_tree::carry_out(*app, {app::file_tree::action::Rename{rel(name + ".txt")}});
    frames(2);
    ASSERT_TRUE(dialog_shown());
    // Without End the "2" would replace the selected name and the note would become "2.txt".
    press(ImGuiKey_End);  // keep the proposed name, add to its end
    type_utf8("2");
    press(ImGuiKey_Enter);
    frames(2);
    EXPECT_FALSE(app->dialog.is_open());
    EXPECT_FALSE(exists(name + ".txt"));
    ASSERT_TRUE(exists(name + "2.txt")) << "the renamed note holds the emoji's bytes";
    EXPECT_EQ(read(name + "2.txt"), "beach");
}

// Each prompt opens with its proposed name selected: what is typed
// replaces it, and a character above U+FFFF keeps its bytes in the name.
TEST_F(TextFields, TypingIntoANamePromptReplacesTheProposedNameAndKeepsEveryByte) {
    write("old.txt", "o");
    app->refresh_tree();
    drain(1);
    const std::string typed = std::string("x") + kGrin;
    struct Case {
        const char* name;
        std::function<void()> open;
        std::string created;
    };
    // The cases share one folder and run in order. The rename comes last and uses up old.txt,
    // which the check after the loop relies on.
    const Case cases[] = {
        {"new note", [&] { app->prompt_new_note(std::nullopt); }, typed + ".txt"},
        {"new folder", [&] { app->prompt_new_folder(std::nullopt); }, typed + "-dir"},
        {"rename", [&] { app::file_tree::carry_out(*app, {app::file_tree::action::Rename{rel("old.txt")}}); },
         typed + "-renamed.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        frames(2);
        ASSERT_TRUE(dialog_shown());
        // Notes are typed without their extension, which the prompt's answer adds, while a
        // folder's name is typed whole. The count is in bytes: the first case has 1 + 4 + 4 = 9,
        // and cutting 4 leaves the 5 bytes of `typed`.
        const std::string stem = c.created.substr(0, c.created.size() - (c.created.ends_with(".txt") ? 4 : 0));
        type_utf8(stem);
        press(ImGuiKey_Enter);
        frames(2);
        EXPECT_FALSE(app->dialog.is_open());
        EXPECT_TRUE(exists(c.created));
    }
    EXPECT_FALSE(exists("old.txt"));
}

TEST_F(TextFields, ANewNoteAfterANewFolderStartsWithItsWholeNameSelected) {
    app->prompt_new_folder(std::nullopt);
    frames(2);
    type_utf8("ab");
    press(ImGuiKey_Enter);
    frames(2);
    ASSERT_TRUE(std::filesystem::is_directory(note_path("ab")));

    app->prompt_new_note(std::nullopt);
    frames(2);
    ASSERT_TRUE(dialog_shown());
    type_utf8("X");
    press(ImGuiKey_Enter);
    frames(2);
    EXPECT_TRUE(exists("X.txt"));
    // Typing "ab" left the cursor at offset 2. Were that position kept for "newfile", the X would
    // land inside it as "neXwfile"; at the end with nothing selected it would give "newfileX".
    EXPECT_FALSE(exists("neXwfile.txt"));
    EXPECT_FALSE(exists("newfileX.txt"));
}

TEST_F(TextFields, EnterInANamePromptAddsNoLineBreakAndAPastedOneBecomesASpace) {
    ImGui::SetClipboardText("a\r\nb\nc");
    app->prompt_new_note(std::nullopt);
    frames(2);
    // Ctrl+V pastes over the selected proposed name, so the field holds only the clipboard's text.
    // The "\r\n" pair counts as one break and yields one space, not two.
    key(ImGui::GetIO().KeyMap[ImGuiKey_V], true);
    auto* prompt = dialog_as<dlg::kind::NamePrompt>();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->text, "a b c");
    press(ImGuiKey_Enter);
    frames(2);
    EXPECT_TRUE(exists("a b c.txt"));
}

TEST_F(TextFields, AKeywordAboveUFFFFIsTypedIntoTheSearchBoxAndFound) {
    write("beach.txt", std::string("sun ") + kBeach + " sea");
    write("other.txt", "nothing here");
    app->refresh_tree();
    drain(1);
    app->settings.show_search_panel = true;
    frames(2);
    click_field("##keyword");
    type_utf8(kBeach);
    EXPECT_EQ(app->search.keyword, kBeach);
    press(ImGuiKey_Enter, true);  // Shift+Enter searches the whole folder
    // The search runs in the background and its results arrive as frames are drawn. The loop goes
    // on while a search is under way or nothing has been found, so a search without hits runs to
    // the deadline and then fails the size check.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((app->search.cancel || app->search.results.empty()) && std::chrono::steady_clock::now() < deadline) frame();
    ASSERT_EQ(app->search.results.size(), 1u);
    EXPECT_EQ(app->search.results[0].path.str(), "beach.txt");
}

TEST_F(TextFields, SettingsFieldsAboveUFFFFKeepTheirBytes) {
    namespace sv = app::settings_view;
    struct Case {
        const char* field;
        sv::Section section;
        // Null stands for the device name: it lies in the nested `sync` struct, which a pointer to
        // a member of Settings cannot reach.
        std::string config::Settings::*value;
    };
    const std::string typed = std::string("desk") + kGrin;
    const Case cases[] = {
        {"##device", sv::Section::CloudSync, nullptr},
        {"##notes-dir", sv::Section::Files, &config::Settings::notes_dir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Each case edits a new copy, so what is typed never enters app->settings and one case
        // cannot affect the next.
        app->settings_copy = sv::fresh_copy(app->settings);
        app->settings_copy->section = c.section;
        frames(2);
        // A field outside the visible part of its section: the wheel brings it into view.
        ImGuiWindow* area = field_area(c.field);
        ASSERT_TRUE(area && area->ParentWindow);
        ImGuiWindow* pane = area->ParentWindow;
        // ImGui sends the wheel to the window under the mouse, so the pointer must rest on the
        // pane for it to scroll.
        ImGui::GetIO().MousePos = ImVec2(pane->Pos.x + pane->Size.x * 0.5f, pane->Pos.y + pane->Size.y * 0.5f);
        // The whole field must be inside the clip area, since click_field aims at its centre and a
        // clipped one could miss. The limit of 20 steps ends the loop if the pane cannot scroll
        // far enough.
        for (int i = 0; i < 20 && !pane->InnerClipRect.Contains(area->Rect()); ++i) {
            // A positive wheel scrolls up, for a field above the visible part; otherwise the pane
            // scrolls down.
            ImGui::GetIO().MouseWheel = area->Pos.y < pane->InnerClipRect.Min.y ? 1.0f : -1.0f;
            frames(2);
        }
        click_field(c.field);
        type_utf8(typed);
        ASSERT_TRUE(app->settings_copy);
        const config::Settings& s = app->settings_copy->settings;
        EXPECT_EQ(c.value ? s.*c.value : s.sync.device_name, typed);
        app->settings_copy.reset();
        frames(2);
    }
}

TEST_F(TextFields, CtrlFPutsTheTypingIntoTheKeywordBox) {
    app->settings.show_search_panel = true;
    frames(2);
    // No click here: the frames after this call let the request move the keyboard focus before
    // typing starts.
    app->focus_search();
    frames(2);
    type_utf8(kBeach);
    EXPECT_EQ(app->search.keyword, kBeach);
}

TEST_F(TextFields, TypingAnEmojiNameIntoTheDeleteConfirmationEnablesDelete) {
    const std::string name = std::string("a") + kGrin + ".txt";
    write(name, "x");
    app->refresh_tree();
    drain(1);
    app->settings.delete_protection = config::DeleteProtection::TypeName;
    app->dialog.show(dlg::kind::ConfirmDelete{rel(name), "", false});
    frames(2);
    ASSERT_TRUE(dialog_shown());
    click_field("##typed");
    type_utf8(name);
    auto* confirm = dialog_as<dlg::kind::ConfirmDelete>();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->typed, name);
    press(ImGuiKey_Enter);  // Enter in this box answers nothing
    ASSERT_TRUE(app->dialog.is_open());
    EXPECT_TRUE(exists(name));
    // The file vanishing shows that the matching text enabled the button. The deletion's outcome
    // comes back as a background message, hence the drain before the check.
    click(dialog_button("Delete", 0));
    drain(1);
    frames(2);
    EXPECT_FALSE(exists(name));
}
