// Failures of what a Chinese user asks for are told in Chinese: a note
// removed behind the window's back, a folder moved into itself, a note
// moved where it already is, no file chooser installed, a folder without
// legacy data and a file that is not a backup. The dialogs are answered
// with clicks; what the user then reads is the table's text, with no
// English word of the failing part's own message.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "app/settings_copy.hpp"
#include "app/tree_choices.hpp"
#include "click_fixture.hpp"
#include "i18n/fmt.hpp"
#include "support/scoped_env.hpp"
#include "ui/widgets/text_input.hpp"

using namespace velmora;
using namespace velmora::testing;
using velmora::i18n::Text;
using velmora::i18n::ZH;
namespace fs = std::filesystem;
namespace tree = velmora::app::file_tree;
namespace dlg = velmora::app::dialogs;

namespace {

// The runs of ASCII letters in `text`.
std::set<std::string> ascii_words(std::string_view text) {
    std::set<std::string> out;
    std::string word;
    for (char c : text) {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            word += c;
        } else if (!word.empty()) {
            out.insert(word);
            word.clear();
        }
    }
    if (!word.empty()) out.insert(word);
    return out;
}

class ChineseFailureTexts : public ClickFixture {
protected:
    void SetUp() override {
        ClickFixture::SetUp();
        settings.language = config::Language::Zh;
        settings.delete_protection = config::DeleteProtection::Confirm;
        make_app();
        frames(2);
        bin = root / "bin";
        fs::create_directories(bin);
        // No zenity or kdialog unless a case puts one here.
        env.set("PATH", bin.string());
    }

    void refresh() {
        app->refresh_tree();
        drain(1);
        frames(2);
    }
    // A stand-in zenity that answers with `chosen`.
    void picker_answers(const fs::path& chosen) {
        std::ofstream(bin / "zenity") << "#!/bin/sh\nprintf '%s\\n' '" << chosen.string() << "'\n";
        fs::permissions(bin / "zenity", fs::perms::owner_all);
    }
    // What the user reads now: the open message dialog's text, else the
    // status bar's.
    std::string shown() {
        frames(2);
        if (const auto* m = app->dialog.current_as<dlg::kind::Message>()) return m->text;
        return app->status_message.value_or("");
    }

    fs::path bin;
    test::ScopedEnv env;
};

struct Case {
    const char* what;
    std::function<void()> act;
    Text told;
    std::string subject;  // fills "{p}"
};

}  // namespace

TEST_F(ChineseFailureTexts, EachFailureIsToldWithTheTablesText) {
    const Case cases[] = {
        {"delete a note removed behind the window's back",
         [this] {
             write("不見了.txt", "x");
             refresh();
             fs::remove(note_path("不見了.txt"));
             tree::carry_out(*app, {tree::action::Delete{rel("不見了.txt"), false}});
             frames(2);
             click(dialog_button(ZH[Text::Delete], 0));
         },
         Text::ItemNoLongerExists, "不見了.txt"},
        {"rename a note removed behind the window's back",
         [this] {
             write("舊名.txt", "x");
             refresh();
             tree::carry_out(*app, {tree::action::Rename{rel("舊名.txt")}});
             frames(2);
             fs::remove(note_path("舊名.txt"));
             type_utf8("新名");
             click(dialog_button(ZH[Text::Ok], 0));
         },
         Text::ItemNoLongerExists, "舊名.txt"},
        {"open a note removed behind the window's back",
         [this] {
             write("開不了.txt", "x");
             refresh();
             fs::remove(note_path("開不了.txt"));
             tree::carry_out(*app, {tree::action::Open{rel("開不了.txt")}});
         },
         Text::ItemNoLongerExists, "開不了.txt"},
        {"move a note removed behind the window's back",
         [this] {
             write("目的地/搬走.txt", "x");
             refresh();
             tree::carry_out(*app, {tree::action::MoveTo{rel("目的地/搬走.txt")}});
             frames(2);
             fs::remove(note_path("目的地/搬走.txt"));
             click(dialog_button(ZH[Text::Move], 0));  // to the top folder
         },
         Text::ItemNoLongerExists, "目的地/搬走.txt"},
        {"move a note into the folder that holds it",
         [this] {
             write("原地.txt", "x");
             refresh();
             tree::carry_out(*app, {tree::action::MoveTo{rel("原地.txt")}});
             frames(2);
             click(dialog_button(ZH[Text::Move], 0));  // the top folder is chosen
         },
         Text::AlreadyInThatFolder, "原地.txt"},
        {"move a folder into its own subfolder",
         [this] {
             write("甲/乙/筆記.txt", "x");
             refresh();
             app->move_item(rel("甲"), rel("甲/乙"));
         },
         Text::FolderIntoItself, ""},
        {"Browse… for the notes folder with no file chooser installed",
         [this] {
             app->settings_copy = app::settings_view::fresh_copy(app->settings);
             app->pick_notes_folder(std::nullopt);
             drain(1);
         },
         Text::NoFileChooser, ""},
        {"restore from a backup with no file chooser installed",
         [this] {
             app->pick_restore();
             drain(1);
         },
         Text::NoFileChooser, ""},
        {"import from a folder without legacy data",
         [this] {
             fs::create_directories(root / "空的");
             picker_answers(root / "空的");
             app->pick_legacy_import();
             drain(2);
         },
         Text::NoLegacyData, ""},
        {"restore from a file that is not a backup",
         [this] {
             std::ofstream(root / "不是備份.zip") << "plain text, no archive";
             picker_answers(root / "不是備份.zip");
             app->pick_restore();
             drain(2);
         },
         Text::NotABackup, "不是備份.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string subject = c.subject;
        if (c.told == Text::NoLegacyData) subject = (root / "空的").string();
        c.act();
        const std::string text = shown();
        EXPECT_EQ(text, i18n::fmt(ZH[c.told], {{"p", subject}}));
        // The only Latin words are the ones the Chinese text itself names
        // (zenity, Calvora, ZIP…) or those of the named path.
        std::set<std::string> allowed = ascii_words(ZH[c.told]);
        for (const auto& w : ascii_words(subject)) allowed.insert(w);
        for (const auto& w : ascii_words(text)) EXPECT_TRUE(allowed.count(w)) << "English word \"" << w << "\" in: " << text;
        app->dialog.close();
        app->status_message.reset();
        frames(2);
    }
}
