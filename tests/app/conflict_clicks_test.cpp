// The "Resolve conflicts" window as a user meets it in the whole window:
// a click on the copy in the list, a click on a choice, each press and
// release in frames of their own; the note's bytes on disk after it, and
// the unsaved-changes question before a choice that would drop typed text.
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "click_fixture.hpp"
#include "ui/widgets/text_input.hpp"

using velmora::i18n::Text;

using namespace velmora;
using namespace velmora::testing;
namespace dlg = velmora::app::dialogs;

namespace {

const std::string kCopy = "n_conflict_pc_20261215_100405.txt";

class ConflictClicks : public ClickFixture {
protected:
    void SetUp() override {
        ClickFixture::SetUp();
        app->settings.use_os_trash = false;
    }
    std::string t(Text id) const { return std::string(app->tr()[id]); }

    // Opens the window over a scan of the notes folder and draws it.
    void open_window() {
        app->open_conflicts();
        drain_until([&] { return app->conflicts_view && !app->conflicts_view->loading; });
        ASSERT_TRUE(app->conflicts_view && !app->conflicts_view->loading);
        frames(2);
    }
    static ImGuiWindow* conflicts_window() { return window("###resolve-conflicts"); }
    // The items of the window's two columns hang below the table's id.
    static ImGuiID table_id(const ImGuiWindow* w) { return ImHashStr("##conflict-columns", 0, w->ID); }
    // Where item `id` of `w` lies on the screen. The rectangle that ImGui
    // keeps for the focused item starts where the window's contents start,
    // below the title bar and the padding.
    ImVec2 item_at(ImGuiWindow* w, ImGuiID id) {
        const ImVec2 c = centre_of(w, id);
        return ImVec2(c.x - w->Pos.x + w->DC.CursorStartPos.x, c.y - w->Pos.y + w->DC.CursorStartPos.y);
    }
    static ImGuiWindow* copy_list(const ImGuiWindow* w) {
        for (ImGuiWindow* c : ImGui::GetCurrentContext()->Windows)
            if (c->ParentWindow == w && std::strstr(c->Name, "/##copies_")) return c;
        return nullptr;
    }
    ImVec2 copy_row(int index, const std::string& path) {
        ImGuiWindow* list = copy_list(conflicts_window());
        EXPECT_TRUE(list);
        if (!list) return {};
        const ImGuiID row = ImHashData(&index, sizeof index, list->ID);
        const std::string label = "⚠ " + path;
        return item_at(list, ImHashStr(label.c_str(), 0, row));
    }
    static ImGuiWindow* merge_box(const ImGuiWindow* w) {
        for (ImGuiWindow* c : ImGui::GetCurrentContext()->Windows)
            if (c->ParentWindow == w && std::strstr(c->Name, "/##merge_")) return c;
        return nullptr;
    }
    // Types text the way the window loop hands it over: as UTF-8 to our
    // own text boxes and as 16-bit characters to the toolkit's fields.
    void type_utf8(const char* text) {
        ui::text_input::set_fed(true);
        ui::text_input::push_text(text);
        ImGui::GetIO().AddInputCharactersUTF8(text);
        frame();
        ui::text_input::end_frame();
        ui::text_input::set_fed(false);
    }
    ImVec2 choice_button(Text caption) {
        ImGuiWindow* w = conflicts_window();
        EXPECT_TRUE(w);
        if (!w) return {};
        return item_at(w, ImHashStr(t(caption).c_str(), 0, table_id(w)));
    }
};

}  // namespace

TEST_F(ConflictClicks, KeepCloudOtherWritesTheCopysBytesExactly) {
    const std::string note = "\xA4\xA4\xA4\xE5 mine\r\n", copy = "\xEF\xBB\xBFone\r\n\xA4\xE5 theirs\r\n";
    write("n.txt", note);
    write(kCopy, copy);
    open_window();
    click(copy_row(0, kCopy));
    ASSERT_EQ(app->conflicts_view->selected, 0u);
    const ImVec2 keep_other = choice_button(Text::KeepCloudOrOther);
    EXPECT_EQ(read("n.txt"), note);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = keep_other;
    io.MouseDown[0] = true;
    frame();
    EXPECT_EQ(read("n.txt"), note);  // a press alone does nothing
    io.MouseDown[0] = false;
    frame();
    EXPECT_EQ(read("n.txt"), copy);
    EXPECT_FALSE(exists(kCopy));
    EXPECT_TRUE(app->conflicts_view->copies.empty());
    EXPECT_FALSE(app->dialog.is_open());
}

TEST_F(ConflictClicks, KeepBothOnTheOpenCopyWithEditsAndNoNoteAsksAndSaveKeepsTheText) {
    write(kCopy, "theirs");
    open_window();
    ASSERT_FALSE(app->conflicts_view->copies.at(0).original);
    click(copy_row(0, kCopy));
    edit(kCopy, "theirs", "theirs and typed");
    frame();

    click(choice_button(Text::KeepBoth));
    ASSERT_TRUE(dialog_as<dlg::kind::UnsavedChanges>());
    frame();
    ASSERT_TRUE(dialog_shown());
    EXPECT_EQ(read(kCopy), "theirs");
    EXPECT_EQ(app->conflicts_view->copies.size(), 1u);

    click(dialog_button(t(Text::SaveAnswer), 2));
    EXPECT_FALSE(app->dialog.is_open());
    EXPECT_EQ(read(kCopy), "theirs and typed");
    EXPECT_FALSE(app->document.doc());  // the copy left the editor only after its text was saved
    EXPECT_TRUE(app->conflicts_view->copies.empty());
}

TEST_F(ConflictClicks, KeepLocalOnTheOpenCopyWithEditsAsksAndCancelKeepsEverything) {
    write("n.txt", "mine");
    write(kCopy, "theirs");
    open_window();
    click(copy_row(0, kCopy));
    edit(kCopy, "theirs", "typed");
    frame();

    click(choice_button(Text::KeepLocal));
    ASSERT_TRUE(dialog_as<dlg::kind::UnsavedChanges>());
    frame();
    click(dialog_button(t(Text::Cancel), 0));
    EXPECT_FALSE(app->dialog.is_open());
    EXPECT_EQ(read(kCopy), "theirs");
    ASSERT_TRUE(app->document.doc());
    EXPECT_EQ(app->document.doc()->text, "typed");
    EXPECT_TRUE(app->document.doc()->dirty);
    EXPECT_EQ(app->conflicts_view->copies.size(), 1u);
}

// The merge box holds characters above U+FFFF (an emoji, a CJK Extension B
// ideograph) and takes a typed one; the note then holds exactly the UTF-8
// of the merged text shown: no replacement characters, no NUL bytes.
TEST_F(ConflictClicks, MergeManuallyKeepsCharactersAboveUffffByteForByte) {
    const std::string note = "top \xF0\x9F\x98\x80 \xF0\xA0\x80\x8B common\nmine\n";
    const std::string copy = "top \xF0\x9F\x98\x80 \xF0\xA0\x80\x8B common\ntheirs\n";
    write("n.txt", note);
    write(kCopy, copy);
    open_window();
    click(copy_row(0, kCopy));
    click(choice_button(Text::MergeManually));
    ASSERT_TRUE(app->conflicts_view->merge_text);
    const std::string before = *app->conflicts_view->merge_text;
    frame();
    ImGuiWindow* box = merge_box(conflicts_window());
    ASSERT_TRUE(box);
    click(ImVec2(box->Pos.x + 40, box->Pos.y + 10));
    type_utf8("\xF0\x9D\x84\x9E");  // U+1D11E
    ASSERT_TRUE(app->conflicts_view->merge_text);
    const std::string shown = *app->conflicts_view->merge_text;
    const std::size_t at = shown.find("\xF0\x9D\x84\x9E");
    ASSERT_NE(at, std::string::npos) << shown;
    EXPECT_EQ(shown.substr(0, at) + shown.substr(at + 4), before);

    click(choice_button(Text::SaveMergedResult));
    EXPECT_FALSE(app->dialog.is_open());
    EXPECT_FALSE(exists(kCopy));
    const std::string saved = read("n.txt");
    EXPECT_EQ(saved, shown);
    EXPECT_EQ(saved.find('\0'), std::string::npos);
    EXPECT_EQ(saved.find("\xEF\xBF\xBD"), std::string::npos);
}

// Keeping a Big5 version of the note open in edit mode reloads it as a
// freshly opened note: edit mode ends, Save writes nothing, and editing
// again asks the non-UTF-8 question.
TEST_F(ConflictClicks, KeepOtherIntoTheNoteOpenForEditingEndsEditModeAndSaveKeepsTheBytes) {
    const std::string big5 = "\xA4\xA4\xA4\xE5 \xB6\xB3\xBA\xDD\r\n";
    write("n.txt", "plain\n");
    write(kCopy, big5);
    app->refresh_tree();
    drain(1);
    app->load_file(rel("n.txt"));
    frames(2);
    const ImVec2 edit = toolbar_button(t(Text::Edit)), save = toolbar_button(t(Text::Save));
    click(edit);
    ASSERT_TRUE(app->document.doc()->editing);

    open_window();
    click(copy_row(0, kCopy));
    click(choice_button(Text::KeepCloudOrOther));
    ASSERT_EQ(read("n.txt"), big5);
    ASSERT_TRUE(app->document.doc());
    EXPECT_TRUE(app->document.doc()->lossy);
    EXPECT_FALSE(app->document.doc()->editing);

    app->conflicts_view.reset();  // closed, so that nothing covers the toolbar
    frame();
    click(save);
    EXPECT_EQ(read("n.txt"), big5);
    key(SDL_SCANCODE_S, true);  // Ctrl+S
    EXPECT_EQ(read("n.txt"), big5);

    click(edit);
    EXPECT_TRUE(dialog_as<dlg::kind::NonUtf8Edit>());
    EXPECT_FALSE(app->document.doc()->editing);
}

// Two copies of one note that is gone: the first "Keep cloud / other" gives
// the note's name to one copy, and the list is scanned again before the
// next choice, so the second copy is then paired with that note and its
// choice replaces it (the first version going to the trash), instead of
// failing on a name that is taken.
TEST_F(ConflictClicks, EachChoiceRescansTheCopiesBeforeTheNext) {
    const std::string first = "n_conflict_pc_20261215_100405.txt", second = "n_conflict_pc_20261215_100406.txt";
    write(first, "first \xF0\x9F\x93\x9D\r\n");
    write(second, "second\n");
    open_window();
    ASSERT_EQ(app->conflicts_view->copies.size(), 2u);
    ASSERT_FALSE(app->conflicts_view->copies.at(0).original);
    ASSERT_FALSE(app->conflicts_view->copies.at(1).original);

    click(copy_row(0, first));
    click(choice_button(Text::KeepCloudOrOther));
    ASSERT_FALSE(app->dialog.is_open());
    EXPECT_EQ(read("n.txt"), "first \xF0\x9F\x93\x9D\r\n");
    // Until the new list is in, the window offers no choice.
    EXPECT_TRUE(app->conflicts_view->loading);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (app->conflicts_view->loading && std::chrono::steady_clock::now() < deadline) frame();
    frames(2);
    ASSERT_EQ(app->conflicts_view->copies.size(), 1u);
    ASSERT_EQ(app->conflicts_view->copies.at(0).original, rel("n.txt"));

    click(copy_row(0, second));
    ASSERT_EQ(app->conflicts_view->selected, 0u);
    click(choice_button(Text::KeepCloudOrOther));
    EXPECT_FALSE(app->dialog.is_open()) << "no error: the second copy was paired with the note it now has";
    EXPECT_EQ(read("n.txt"), "second\n");
    EXPECT_FALSE(exists(first));
    EXPECT_FALSE(exists(second));
    // The first version went to the app trash under the note's own name.
    std::vector<std::string> trashed;
    for (const auto& e : std::filesystem::recursive_directory_iterator(paths.internal_dir / config::kTrashDirName))
        if (e.is_regular_file() && e.path().filename() == "n.txt") {
            std::ifstream in(e.path(), std::ios::binary);
            trashed.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    EXPECT_EQ(trashed, std::vector<std::string>{"first \xF0\x9F\x93\x9D\r\n"});
}

// A click on a large copy reads neither file in its frame: a spinner turns
// in the comparison's place, and the texts arrive from a background job in
// a later frame. A reading for a copy selected before is dropped when it
// comes in after another copy was clicked.
TEST_F(ConflictClicks, ALargeCopyIsReadOnABackgroundJobAndAnEarlierClicksTextsAreDropped) {
    const std::string first = "n_conflict_pc_20261215_100405.txt", second = "n_conflict_pc_20261215_100406.txt";
    auto text = [](const std::string& line) {
        std::string s;
        while (s.size() < app::kBackgroundCompareBytes) s += line;
        return s;
    };
    write("n.txt", text("this device \xF0\x9F\x93\x9D\n"));
    write(first, text("first copy\n"));
    write(second, text("second copy\n"));
    open_window();
    ASSERT_EQ(app->conflicts_view->copies.size(), 2u);
    const ImVec2 first_row = copy_row(0, first), second_row = copy_row(1, second);

    click(first_row);
    auto& view = *app->conflicts_view;
    ASSERT_EQ(view.selected, 0u);
    EXPECT_FALSE(view.texts) << "read in the click's frame";
    EXPECT_TRUE(view.reading_texts);
    EXPECT_LE(toolkit->repaint_delay(headless->now()).value_or(1e9), 0.1) << "the spinner turns";

    // The first copy's texts come in, but are held back until the second
    // copy was clicked.
    std::optional<app::BgMsg> held;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!held && std::chrono::steady_clock::now() < deadline) {
        auto m = app->jobs.next_within(std::chrono::milliseconds(100));
        if (!m) continue;
        if (std::holds_alternative<app::bg::CopyTextsRead>(*m))
            held = std::move(m);
        else
            app->handle_bg(std::move(*m));
    }
    ASSERT_TRUE(held);
    click(second_row);
    ASSERT_EQ(view.selected, 1u);
    app->handle_bg(std::move(*held));
    EXPECT_FALSE(view.texts) << "the first copy's texts were taken for the second";

    while (!view.diff && std::chrono::steady_clock::now() < deadline) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(view.texts);
    EXPECT_EQ(view.texts->first, text("this device \xF0\x9F\x93\x9D\n"));
    EXPECT_EQ(view.texts->second, text("second copy\n"));
    ASSERT_TRUE(view.diff);
}
