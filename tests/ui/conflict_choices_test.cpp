// The choices of the "Resolve conflicts" window carried out on real files:
// every version is kept byte for byte whatever it holds, a merge is offered
// only for text, and nothing typed in the open note is dropped.
#include <gtest/gtest.h>

#include <map>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app_fixture.hpp"
#include "ui/conflicts.hpp"
#include "ui/dialogs.hpp"
#include "ui/headless.hpp"

namespace velmora::ui::conflicts {
namespace {

namespace fs = std::filesystem;

struct Contents {
    const char* name;
    std::string note;  // this device's bytes
    std::string copy;  // the other version's bytes
    std::optional<NoMerge> no_merge;
};

const std::string kBom = "\xEF\xBB\xBF";
const std::string kPng = std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01", 20);

const Contents kContents[] = {
    {"utf-8", "one\nmine\n", "one\nthe\xC3\xAFrs \xE6\xB8\xAC\n", std::nullopt},
    {"crlf", "one\r\nmine\r\n", "one\r\ntheirs\r\n", std::nullopt},
    {"bom", kBom + "one\nmine\n", kBom + "one\ntheirs\n", std::nullopt},
    {"big5 copy", "one\nmine\n", "\xA4\xA4\xA4\xE5 theirs\n", NoMerge::CopyNotText},
    {"big5 note", "\xA4\xA4\xA4\xE5 mine\n", "one\ntheirs\n", NoMerge::NoteNotText},
    {"binary", kPng + "mine", kPng + "theirs", NoMerge::NoteNotText},
};

class ConflictChoices : public testing::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        app->settings.use_os_trash = false;
    }
    ConflictsWindow& open_window_on(const Contents& c) {
        write("w/n.txt", c.note);
        write("w/n_conflict_pc_20261215_100405.txt", c.copy);
        app->open_conflicts();
        drain(1);
        EXPECT_TRUE(app->conflicts_view && app->conflicts_view->copies.size() == 1u);
        select_copy(*app->conflicts_view, 0, paths.notes_dir);
        return *app->conflicts_view;
    }
    void choose(ConflictAction action) {
        carry_out(*app, {std::make_pair(std::size_t{0}, std::move(action)), std::nullopt});
    }
    // Every file in the app trash: name -> bytes.
    std::multimap<std::string, std::string> trashed() const {
        std::multimap<std::string, std::string> out;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(app->manager.trash, ec); !ec && it != fs::end(it);
             it.increment(ec))
            if (it->is_regular_file()) {
                std::ifstream in(it->path(), std::ios::binary);
                out.emplace(it->path().filename().string(),
                            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
            }
        return out;
    }
    void reset_folder() {
        fs::remove_all(paths.notes_dir / "w");
        fs::remove_all(app->manager.trash);
        app->conflicts_view.reset();
    }
};

TEST_F(ConflictChoices, KeepingAVersionKeepsItsBytesAndTrashesTheOther) {
    const std::string copy = "w/n_conflict_pc_20261215_100405.txt";
    for (const Contents& c : kContents) {
        SCOPED_TRACE(c.name);
        open_window_on(c);
        choose(conflict_action::KeepOther{});
        EXPECT_EQ(app->dialog.has_value(), false);
        EXPECT_EQ(read("w/n.txt"), c.copy);
        EXPECT_FALSE(exists(copy));
        EXPECT_EQ(trashed(), (std::multimap<std::string, std::string>{{"n.txt", c.note}}));
        EXPECT_EQ(std::distance(fs::directory_iterator(paths.notes_dir / "w"), fs::directory_iterator()), 1);
        EXPECT_TRUE(app->conflicts_view->copies.empty());
        reset_folder();

        open_window_on(c);
        choose(conflict_action::KeepLocal{});
        EXPECT_EQ(read("w/n.txt"), c.note);
        EXPECT_FALSE(exists(copy));
        EXPECT_EQ(trashed(), (std::multimap<std::string, std::string>{{"n_conflict_pc_20261215_100405.txt", c.copy}}));
        reset_folder();

        open_window_on(c);
        choose(conflict_action::KeepBoth{});
        EXPECT_EQ(read("w/n.txt"), c.note);
        EXPECT_EQ(read(copy), c.copy);
        EXPECT_TRUE(trashed().empty());
        reset_folder();
    }
}

TEST_F(ConflictChoices, MergeIsOfferedForTextOnlyAndKeepsLineEndsAndMark) {
    const std::string copy = "w/n_conflict_pc_20261215_100405.txt";
    for (const Contents& c : kContents) {
        SCOPED_TRACE(c.name);
        auto& w = open_window_on(c);
        EXPECT_EQ(w.no_merge, c.no_merge);
        const auto buttons = action_buttons(!w.no_merge);
        EXPECT_EQ(std::count(buttons.begin(), buttons.end(), ActionButton::Merge), c.no_merge ? 0 : 1);
        start_merge(w, config::Language::En);
        EXPECT_EQ(w.merge_text.has_value(), !c.no_merge);
        if (!c.no_merge) {
            // Taking the other side in the merge editor gives the copy's
            // bytes: the mark and the line ends come back as they were.
            choose(conflict_action::SaveMerged{w.texts->second});
            EXPECT_EQ(read("w/n.txt"), c.copy);
            EXPECT_FALSE(exists(copy));
        } else {
            // Never written as text, not even when asked directly.
            choose(conflict_action::SaveMerged{"text"});
            EXPECT_EQ(read("w/n.txt"), c.note);
            EXPECT_EQ(read(copy), c.copy);
            ASSERT_NE(dialog_as<dialogs::kind::Message>(), nullptr);
            app->dialog.reset();
        }
        reset_folder();
    }
}

TEST_F(ConflictChoices, LinesTypedInACrlfMergeEndInCrlf) {
    auto& w = open_window_on(kContents[1]);
    ASSERT_TRUE(w.texts);
    choose(conflict_action::SaveMerged{"one\r\nmine\ntyped here\ntheirs\r\n"});
    EXPECT_EQ(read("w/n.txt"), "one\r\nmine\r\ntyped here\r\ntheirs\r\n");
}

TEST_F(ConflictChoices, OpenCopyWithUnsavedEditsAndNoNoteAsksBeforeEveryChoice) {
    const std::string copy = "w/n_conflict_pc_20261215_100405.txt";
    write(copy, "theirs");
    app->open_conflicts();
    drain(1);
    ASSERT_EQ(app->conflicts_view->copies.size(), 1u);
    ASSERT_FALSE(app->conflicts_view->copies[0].original);
    select_copy(*app->conflicts_view, 0, paths.notes_dir);
    edit(copy, "theirs", "theirs and typed");

    const ConflictAction actions[] = {conflict_action::KeepBoth{}, conflict_action::KeepLocal{},
                                      conflict_action::KeepOther{}};
    for (const ConflictAction& action : actions) {
        choose(action);
        auto* asked = dialog_as<dialogs::kind::UnsavedChanges>();
        ASSERT_NE(asked, nullptr) << action.index();
        EXPECT_EQ(read(copy), "theirs");
        ASSERT_TRUE(app->doc && app->doc->dirty);
        EXPECT_EQ(app->doc->text, "theirs and typed");
        // Cancel: nothing happens.
        auto d = *asked;
        app->dialog.reset();
        dialogs::answer_unsaved(*app, d, dialogs::UnsavedAnswer::Cancel);
        EXPECT_EQ(read(copy), "theirs");
        EXPECT_EQ(app->conflicts_view->copies.size(), 1u);
    }

    // Save: the typed text is written first, then the copy takes the
    // note's name with it.
    choose(conflict_action::KeepOther{});
    auto d = *dialog_as<dialogs::kind::UnsavedChanges>();
    app->dialog.reset();
    dialogs::answer_unsaved(*app, d, dialogs::UnsavedAnswer::Save);
    EXPECT_EQ(read("w/n.txt"), "theirs and typed");
    EXPECT_FALSE(exists(copy));
    EXPECT_TRUE(app->conflicts_view->copies.empty());
}

TEST_F(ConflictChoices, OpenNoteWithUnsavedEditsIsAskedAboutAndDontSaveGoesOn) {
    auto& w = open_window_on(kContents[0]);
    ASSERT_TRUE(w.texts);
    edit("w/n.txt", kContents[0].note, "typed");
    choose(conflict_action::KeepOther{});
    auto* asked = dialog_as<dialogs::kind::UnsavedChanges>();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(read("w/n.txt"), kContents[0].note);
    auto d = *asked;
    app->dialog.reset();
    dialogs::answer_unsaved(*app, d, dialogs::UnsavedAnswer::DontSave);
    EXPECT_EQ(read("w/n.txt"), kContents[0].copy);
    ASSERT_TRUE(app->doc);
    EXPECT_EQ(app->doc->text, kContents[0].copy);  // the open note shows the kept version
}

// The window as the user meets it: the mouse finds the buttons under the
// comparison by hovering, then presses and releases "Keep cloud / other"
// in separate frames.
TEST_F(ConflictChoices, KeepCloudOtherClickedWithTheMouseKeepsTheCopysBytes) {
    Headless headless;
    const Contents& c = kContents[2];  // with a byte-order mark
    open_window_on(c);
    ImGuiIO& io = ImGui::GetIO();
    const auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        window(*app);
    };
    const auto hovered_at = [&](float x, float y) {
        io.MousePos = ImVec2(x, y);
        headless.frame(draw);
        return ImGui::GetCurrentContext()->HoveredId;
    };
    for (int i = 0; i < 3; ++i) headless.frame(draw);

    // The row of buttons: the first item that hovers in the right column
    // (the comparison above it holds only text).
    std::optional<ImVec2> first;
    for (float y = 40; y < 520 && !first; y += 3)
        for (float x : {430.0f, 450.0f})
            if (hovered_at(x, y) != 0) {
                first = ImVec2(x, y);
                break;
            }
    ASSERT_TRUE(first);
    // Along the row, the second button is "Keep cloud / other".
    std::vector<ImGuiID> seen;
    std::optional<float> other_x;
    for (float x = first->x; x < 815 && !other_x; x += 3) {
        const ImGuiID id = hovered_at(x, first->y);
        if (id == 0 || (!seen.empty() && seen.back() == id)) continue;
        seen.push_back(id);
        if (seen.size() == 2) other_x = x + 4;
    }
    ASSERT_TRUE(other_x);
    EXPECT_EQ(read("w/n.txt"), c.note);

    io.MousePos = ImVec2(*other_x, first->y);
    io.MouseDown[0] = true;
    headless.frame(draw);
    EXPECT_EQ(read("w/n.txt"), c.note);  // a press alone does nothing
    io.MouseDown[0] = false;
    headless.frame(draw);
    EXPECT_EQ(read("w/n.txt"), c.copy);
    EXPECT_FALSE(exists("w/n_conflict_pc_20261215_100405.txt"));
    EXPECT_TRUE(app->conflicts_view->copies.empty());
}

}  // namespace
}  // namespace velmora::ui::conflicts
