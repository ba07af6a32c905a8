/*
 * Pins the wording of the ZH and EN tables and the behaviour of fmt, which fills their {key}
 * slots. Most table tests walk the entries by number and hold both languages to the same rules on
 * placeholders and closing punctuation; others look entries up by their Text name. The numbers are
 * written by hand, so moving an entry in the tables means updating the lists here. The Fmt tests
 * try small templates first, then real entries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "i18n/fmt.hpp"
#include "i18n/texts.hpp"

using velmora::i18n::Text;

namespace velmora::i18n {
namespace {

// Collects the distinct names between braces: "{n} of {t}, {n}" gives n and t. Only lowercase
// letters match, so a slot such as {n1} would go unseen.
std::set<std::string> placeholders(std::string_view text) {
    static const std::regex re(R"(\{([a-z]+)\})");
    std::set<std::string> keys;
    // The regex iterator keeps iterators into this string, so the copy has to live as long as the
    // loop.
    std::string s(text);
    for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it)
        keys.insert((*it)[1]);
    return keys;
}

bool ends_with(std::string_view s, std::string_view tail) { return s.ends_with(tail); }

TEST(TextTables, LanguageSelectsTable) {
    // Compares addresses, so texts must return the table itself and not a copy.
    EXPECT_EQ(&texts(config::Language::Zh), &ZH);
    EXPECT_EQ(&texts(config::Language::En), &EN);
    // A cast can carry any such number into texts; it must land on English instead of failing.
    EXPECT_EQ(&texts(static_cast<config::Language>(7)), &EN);
    EXPECT_EQ(&texts(static_cast<config::Language>(255)), &EN);
}

TEST(TextTables, EveryEntryPresentInBothLanguages) {
    for (std::size_t i = 0; i < kTextCount; ++i) {
        EXPECT_FALSE(ZH.entries[i].empty()) << i;
        EXPECT_FALSE(EN.entries[i].empty()) << i;
    }
}

TEST(TextTables, PlaceholdersOnlyWhereExpectedAndSameInBothLanguages) {
    // Entry number to the exact set of names it must hold. Entry 100, for example, needs both {w}
    // and {s} in each language.
    const std::map<std::size_t, std::set<std::string>> expected{
        {83, {"n"}}, {84, {"n"}}, {85, {"n"}}, {100, {"w", "s"}}, {110, {"c", "r", "i"}}, {143, {"n", "t"}},
        {241, {"p"}}, {242, {"p", "d"}}, {243, {"p", "d"}}, {244, {"p", "n"}}, {245, {"p", "n"}},
        {246, {"p", "d"}}, {247, {"p"}}, {250, {"n", "f"}}, {251, {"p", "d"}}, {252, {"p"}}, {253, {"c"}},
        {257, {"p"}}, {258, {"p"}}, {259, {"p"}}, {270, {"p"}}, {272, {"p"}}, {275, {"p"}},
        {276, {"p"}}, {277, {"p"}}};
    for (std::size_t i = 0; i < kTextCount; ++i) {
        auto it = expected.find(i);
        // An entry missing from the map must have no placeholder, so a new one fails until it is
        // listed.
        std::set<std::string> want = it == expected.end() ? std::set<std::string>{} : it->second;
        EXPECT_EQ(placeholders(ZH.entries[i]), want) << "zh " << i;
        EXPECT_EQ(placeholders(EN.entries[i]), want) << "en " << i;
    }
}

TEST(TextTables, LabelsEndWithColonInBothLanguages) {
    const std::set<std::size_t> labels{39,  40,  41,  42,  49,  78,  90,  91,  163, 164, 165,
                                       170, 172, 174, 175, 179, 181, 184, 189, 190, 193, 211,
                                       213, 219, 221, 225, 227, 230};
    // These English labels end in a colon and a space; the rest must stop at the colon, so "Name:
    // " at 39 would fail. Chinese uses the full-width colon without a space in both groups.
    const std::set<std::size_t> with_space{90, 91, 211, 219, 221, 225};
    for (std::size_t i : labels) {
        EXPECT_TRUE(ends_with(ZH.entries[i], "：")) << i;
        EXPECT_TRUE(ends_with(EN.entries[i], with_space.count(i) ? ": " : ":")) << i;
    }
}

TEST(TextTables, EllipsisIsOneCharacterAndOnlyWhereExpected) {
    const std::set<std::size_t> with_ellipsis{14, 19, 31, 82, 113, 115, 209, 217};
    for (std::size_t i = 0; i < kTextCount; ++i) {
        // Checked both ways: a listed entry must end in the ellipsis and an unlisted one must not.
        bool want = with_ellipsis.count(i) > 0;
        EXPECT_EQ(ends_with(ZH.entries[i], "…"), want) << "zh " << i;
        EXPECT_EQ(ends_with(EN.entries[i], "…"), want) << "en " << i;
        EXPECT_EQ(EN.entries[i].find("..."), std::string_view::npos) << i;
        EXPECT_EQ(ZH.entries[i].find("..."), std::string_view::npos) << i;
    }
}

TEST(TextTables, KnownEntries) {
    struct Case { std::size_t i; std::string_view zh, en; };
    // Entries 39 and 40 read the same in English but differ in Chinese, so they cannot be merged.
    const Case cases[] = {
        {0, "檔案總管", "Explorer"},
        {3, "新建", "New"},
        {4, "新資料夾", "New Folder"},
        {20, "中/En", "En/中"},
        {24, "待辦事項", "Todo List"},
        {30, "更名", "Rename"},
        {39, "名稱：", "Name:"},
        {40, "檔名：", "Name:"},
        {41, "新名稱：", "New name:"},
        {56, "目前的筆記有尚未儲存的修改。", "The current note has unsaved changes."},
        {59, "錯誤", "Error"},
        {83, "搜尋完成，找到 {n} 筆結果", "Search completed. Found {n} results."},
        {146, "筆記儲存在這台電腦，以及你授權的 Google Drive「Velmora」資料夾。Velmora 沒有任何伺服器，也不會分享你的筆記。",
         "Notes are stored on this computer and in the \"Velmora\" folder of the Google Drive you authorize. "
         "Velmora has no servers and never shares your notes."},
        {240, "Velmora 已經在執行中。", "Velmora is already running."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZH.entries[c.i], c.zh) << c.i;
        EXPECT_EQ(EN.entries[c.i], c.en) << c.i;
    }
    // Equal wordings at different indexes stay separate entries.
    EXPECT_EQ(EN[Text::Save], "Save");
    EXPECT_EQ(EN[Text::SaveAnswer], "Save");
    EXPECT_EQ(ZH[Text::TodoList], ZH[Text::StartupTodo]);
    EXPECT_EQ(EN[Text::StartupTodo], "Todo");
}

TEST(TextTables, OneWordForOneThingInChinese) {
    // A misspelling or a second word for the same thing, in any entry.
    const std::string_view wrong[] = {"代辦", "帳戶"};
    // Looks for the wrong words anywhere inside an entry, not just as the whole text.
    for (std::size_t i = 0; i < kTextCount; ++i)
        for (std::string_view w : wrong) EXPECT_EQ(ZH.entries[i].find(w), std::string_view::npos) << i << ": " << w;
    EXPECT_EQ(ZH[Text::GoogleAccount], ZH[Text::GoogleAccountSection]);
}

TEST(TextTables, TheEmptyEditorHintNamesTheNewButton) {
    for (const Table* t : {&ZH, &EN}) {
        // The hint quotes the button's label, so renaming the button in one language without
        // changing its hint fails here.
        const std::string_view hint = (*t)[Text::SelectANote];
        EXPECT_NE(hint.find((*t)[Text::New]), std::string_view::npos) << hint;
    }
    EXPECT_NE(ZH[Text::SelectANote].find("「新建」"), std::string_view::npos);
}

TEST(Fmt, Cases) {
    struct Case {
        std::string_view tmpl;
        std::vector<FmtArg> args;
        std::string_view want;
    };
    // fmt applies the pairs in the order given, each to the result so far. "{a}{b}" becomes "1{b}"
    // and then "1{a}", with no pair left to replace the new {a}. Slots without a pair stay as
    // written, and pairs without a slot do nothing.
    const Case cases[] = {
        {"a {n} b {n}", {{"n", "3"}}, "a 3 b 3"},
        {"{n} of {t}", {{"n", "12"}}, "12 of {t}"},
        {"plain", {}, "plain"},
        {"{n}", {{"x", "1"}}, "{n}"},
        // A value carrying a later pair's pattern is replaced again...
        {"{a}", {{"a", "{b}"}, {"b", "2"}}, "2"},
        // ...but an earlier pair's pattern inside a value stays.
        {"{a}{b}", {{"a", "1"}, {"b", "{a}"}}, "1{a}"},
        // The replacement is not rescanned for its own pattern.
        {"{n}", {{"n", "{n}{n}"}}, "{n}{n}"},
        {"{n}{n}", {{"n", ""}}, ""},
    };
    // The span only views the vector held by the case, which outlives the call.
    for (const auto& c : cases) EXPECT_EQ(fmt(c.tmpl, std::span<const FmtArg>(c.args)), c.want) << c.tmpl;
}

TEST(Fmt, FillsTableEntriesInBothLanguages) {
    EXPECT_EQ(fmt(EN[Text::RestoreFinished], {{"w", "3"}, {"s", "1"}}), "Restore finished: 3 files written, 1 skipped.");
    EXPECT_EQ(fmt(ZH[Text::RestoreFinished], {{"w", "3"}, {"s", "1"}}), "還原完成：寫入 3 個檔案，略過 1 個。");
    // No value is passed for {t}, so it must remain visible in the result while {n} is filled.
    std::string partial = fmt(EN[Text::LargeDeletionQuestion], {{"n", "12"}});
    EXPECT_NE(partial.find("delete 12 of {t} notes"), std::string::npos);
    // With no pairs at all the entry comes back unchanged.
    EXPECT_EQ(fmt(ZH[Text::ImportFinished], {}), ZH[Text::ImportFinished]);
}

}  // namespace
}  // namespace velmora::i18n
