// Every text the window shows comes from the two tables: the names of
// entries used anywhere in src/ exist in both languages, and the window's
// code hands no language of its own to a drawing call, the status bar,
// the error dialog or the start-up message.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "i18n/texts.hpp"

namespace fs = std::filesystem;
using velmora::i18n::EN;
using velmora::i18n::kTextCount;
using velmora::i18n::ZH;

namespace {

const fs::path kSrc = fs::path(VELM_SOURCE_DIR) / "src";

std::string read_all(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The text without its line comments, so that examples in comments count for nothing.
std::string without_comments(const std::string& text) {
    static const std::regex comment(R"((^|[^:"])//[^\n]*)");
    return std::regex_replace(text, comment, "$1");
}

// Source files below src/ whose path (relative, with "/") passes `keep`.
template <class Keep>
std::vector<std::pair<std::string, std::string>> sources(Keep keep) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : fs::recursive_directory_iterator(kSrc)) {
        if (!e.is_regular_file()) continue;
        const std::string rel = fs::relative(e.path(), kSrc).generic_string();
        if (!rel.ends_with(".cpp") && !rel.ends_with(".hpp")) continue;
        if (keep(rel)) out.emplace_back(rel, without_comments(read_all(e.path())));
    }
    return out;
}

// The calls that put their first text argument in front of the user.
const char* const kShowingCalls =
    R"re(\b((?:ImGui::)?(?:Text|TextUnformatted|TextWrapped|TextColored|TextDisabled|Button|SmallButton|MenuItem|)re"
    R"re(BeginMenu|Selectable|Checkbox|RadioButton|SetTooltip|BulletText|LabelText|CollapsingHeader|TreeNode|)re"
    R"re(Begin|BeginPopupModal|OpenPopup)|set_status|show_error|show_startup_message|centred|tool_button|radio|)re"
    R"re(icon_label|weak_label|link)\s*\(\s*(?:[A-Za-z_][\w:.>\-]*(?:\(\))?\s*,\s*)*"((?:[^"\\\n]|\\.)*)")re";

// A Latin letter or a CJK character (U+3000-U+9FFF), written as UTF-8 or
// as a \u escape; the letters inside escapes (\n, \u00BB, \xE2) are none.
bool has_letter(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\' && i + 1 < text.size()) {
            const char kind = text[i + 1];
            if (kind == 'u' && i + 2 < text.size() && text[i + 2] >= '3' && text[i + 2] <= '9') return true;
            i += kind == 'u' ? 5 : kind == 'x' ? 3 : 1;
        } else if (std::isalpha(c) || (c >= 0xE3 && c <= 0xE9)) {
            return true;
        }
    }
    return false;
}

// Words that no table translates: names, the languages' own names, the
// toolbar's glyph captions and the shortcut hints.
bool language_free(std::string literal) {
    if (auto hashes = literal.find("##"); hashes != std::string::npos) literal.resize(hashes);
    static const std::set<std::string> names{"Velmora", "Google Drive", "English", "繁體中文",
                                             R"(\u7E41\u9AD4\u4E2D\u6587)", "A▲", "A▼"};
    if (names.count(literal) || literal.starts_with("%")) return true;
    static const std::regex shortcut(R"(^(Ctrl|Shift|F[0-9]+)([+ ,]+(Ctrl|Shift|Enter|[A-Z0-9=+-]))*$)");
    if (std::regex_match(literal, shortcut)) return true;
    // No letter of any language: punctuation, arrows, rules, digits.
    return !has_letter(literal);
}

// "file: literal" for every language text written into a showing call.
std::vector<std::string> literals_outside_tables(const std::string& rel, const std::string& code) {
    static const std::regex call(kShowingCalls);
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(code.begin(), code.end(), call); it != std::sregex_iterator(); ++it)
        if (!language_free((*it)[2])) found.push_back(rel + ": \"" + (*it)[2].str() + "\"");
    return found;
}

bool in_window_code(const std::string& rel) {
    return rel.starts_with("app/") || rel.starts_with("ui/") || rel == "main.cpp";
}

// Entry name -> index, as texts.hpp declares them.
std::map<std::string, std::size_t> declared_entries() {
    static const std::regex entry(R"(\b([A-Z]\w*)\s*=\s*([0-9]+),)");
    const std::string header = without_comments(read_all(kSrc / "i18n/texts.hpp"));
    const auto begin = header.find("enum class Text");
    const std::string body = header.substr(begin, header.find("};", begin) - begin);
    std::map<std::string, std::size_t> out;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), entry); it != std::sregex_iterator(); ++it)
        out[(*it)[1]] = std::stoul((*it)[2]);
    return out;
}

}  // namespace

TEST(TextsInUse, NoLanguageTextOutsideTheTables) {
    std::vector<std::string> found;
    for (const auto& [rel, code] : sources(in_window_code))
        for (auto& f : literals_outside_tables(rel, code)) found.push_back(std::move(f));
    EXPECT_TRUE(found.empty()) << "texts the user reads that are not in the tables:\n"
                               << ::testing::PrintToString(found);
}

TEST(TextsInUse, TheCheckSeesTheFormsInUse) {
    // A pass means something only if the forms the code uses are caught.
    const char* caught[] = {
        R"(set_status("Error: " + e.full());)",
        R"(app.show_error("invalid name: " + name);)",
        R"(ImGui::TextUnformatted("Loading");)",
        R"(ImGui::TextColored(colour, "Offline");)",
        R"(centred("by the Velmora developers");)",
        R"(if (ImGui::Button("Retry##sync")) {})",
        R"(show_startup_message("Cannot determine data folders: " + why, lang);)",
        "ImGui::MenuItem(\"\u91CD\u65B0\u6574\u7406\");",
    };
    for (const char* line : caught) EXPECT_EQ(literals_outside_tables("x.cpp", line).size(), 1u) << line;
    const char* allowed[] = {
        R"(ImGui::Button("\u00BB##hide");)", R"(ImGui::Text("%s", t[Text::Ready].data());)",
        R"(ImGui::SetTooltip("Ctrl+T");)",   R"(ImGui::SetTooltip("Ctrl+F, Enter");)",
        R"(tool_button("A▲", zoom_in);)",    R"(ImGui::BeginChild("##notes", size);)",
        R"(ImGui::TextUnformatted("Google Drive");)",
    };
    for (const char* line : allowed) EXPECT_TRUE(literals_outside_tables("x.cpp", line).empty()) << line;
}

TEST(TextsInUse, EveryNamedEntryExistsInBothLanguages) {
    const auto entries = declared_entries();
    ASSERT_EQ(entries.size(), kTextCount);
    static const std::regex use(R"(\bText::([A-Za-z]\w*))");
    std::set<std::string> used;
    for (const auto& [rel, code] : sources([](const std::string&) { return true; }))
        for (auto it = std::sregex_iterator(code.begin(), code.end(), use); it != std::sregex_iterator(); ++it)
            used.insert((*it)[1]);
    EXPECT_GT(used.size(), 100u);
    std::set<std::size_t> places;
    for (const auto& [name, place] : entries) places.insert(place);
    EXPECT_EQ(places.size(), kTextCount) << "two names share a place";
    for (const std::string& name : used) {
        auto it = entries.find(name);
        ASSERT_NE(it, entries.end()) << name << " is used but not declared";
        ASSERT_LT(it->second, kTextCount) << name;
        EXPECT_FALSE(ZH.entries[it->second].empty()) << name;
        EXPECT_FALSE(EN.entries[it->second].empty()) << name;
    }
}
