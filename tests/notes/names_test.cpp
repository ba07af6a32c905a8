/*
 * Checks the rules for note and folder names: which are valid, which are ignored, and how names
 * are repaired, split, shortened and built for conflicts. Most tests are tables of input and
 * expected output. The shared rule is MAX_NAME_BYTES, 200, which counts UTF-8 bytes and not
 * characters, so many rows use a three-byte character to show that a cut never splits one.
 * Whatever sanitize_name or conflict_name builds here is checked with is_valid_name again, which
 * ties the repairing functions to the checking one.
 */
#include "notes/names.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace velmora::notes::paths {
namespace {

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Reserved device names are matched without regard to case on the part before the first dot, so
// "CON.tar.gz" is refused while "com0", "COM10.txt" and "console" pass. A leading dot is valid
// here, although the manager refuses to create such notes. Some literals are split in two because
// a hex escape would otherwise swallow a following "b".
TEST(Names, IsValidName) {
    const std::pair<std::string, bool> cases[] = {
        {"a", true},           {".hidden", true},     {"", false},
        {".", false},          {"..", false},         {"a.", false},
        {"a ", false},         {" a", false},         {"a:b", false},
        {"a|b", false},        {"a\tb", false},       {"a\"b", false},
        {"a\xC2\x85" "b", false},  // U+0085, a C1 control
        {"a\x7F", false},      {"aux.txt", false},    {"Com1", false},
        {"lpt9.md", false},    {"nul", false},        {"com0", true},
        {"COM10.txt", true},   {"console", true},     {"CON.tar.gz", false},
        {repeat("a", 200), true}, {repeat("a", 201), false},
        {repeat("\xE7\xAD\x86", 66), true},   // 198 bytes
        {repeat("\xE7\xAD\x86", 67), false},  // 201 bytes
        {"bad\xFF", false},    {"\xE7\xAD\x86\xE8\xA8\x98.txt", true},
        {"a b.c", true},
    };
    for (const auto& [name, valid] : cases) EXPECT_EQ(is_valid_name(name), valid) << "name: " << name;
}

// Each forbidden character becomes "_", and dots and spaces at the end are stripped in any mixture
// until neither is left. A name with nothing left becomes "_", and a reserved one gets "_" in
// front. The last row cuts the stem to 197 bytes so that ".md" still fits into 200.
TEST(Names, SanitizeName) {
    const std::pair<std::string, std::string> cases[] = {
        {"a/b:c", "a_b_c"},
        {"  x. . ", "x"},
        {"x. . .", "x"},
        {"", "_"},
        {"...", "_"},
        {"PRN", "_PRN"},
        {"con.txt", "_con.txt"},
        {"\xE3\x80\x80note\xE3\x80\x80", "note"},  // ideographic spaces trimmed
        {"tab\there", "tab_here"},
        {repeat("a", 250) + ".md", repeat("a", 197) + ".md"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(sanitize_name(in), want) << "input: " << in;
}

TEST(Names, SanitizeCutsLongNamesOnCharacterBoundaries) {
    // 100 three-byte characters: the cut at 197 bytes would split one.
    const std::string out = sanitize_name(repeat("\xE7\xAD\x86", 100) + ".md");
    // The extension takes 3 of the 200 bytes. 197 bytes hold 65 whole characters, or 195 bytes, so
    // the result is 198 bytes long and not 200.
    EXPECT_EQ(out, repeat("\xE7\xAD\x86", 65) + ".md");
    EXPECT_TRUE(is_valid_name(out));
    // An extension longer than any name is cut as well, never left over.
    const std::string ext_only = sanitize_name("a." + repeat("b", 300));
    EXPECT_LE(ext_only.size(), MAX_NAME_BYTES);
}

// Checks the rule itself instead of exact outputs: whatever goes in, the repaired name must pass
// is_valid_name.
TEST(Names, SanitizedOrdinaryTextIsValid) {
    for (const std::string& in : std::vector<std::string>{"a/b", " .x. ", "lpt1", "what?*", "\x01\x02", "Q3 plan: draft",
                                 std::string(300, 'z')})
        EXPECT_TRUE(is_valid_name(sanitize_name(in))) << in << " -> " << sanitize_name(in);
}

// The rules differ in how they match. ".DS_Store" and "lost+found" are whole names, "~$" and the
// temporary prefix are beginnings, and ".tmp", ".swp" and "~" are endings. Case does not matter,
// as "report.TMP" shows.
TEST(Names, IsIgnoredName) {
    const std::pair<std::string, bool> cases[] = {
        {".DS_Store", true}, {"~$report.docx", true}, {"Desktop.INI", true},
        {"THUMBS.DB", true}, {"report.TMP", true},     {"x.swp", true},
        {"notes~", true},    {"~", true},             {".velm-tmp-0123", true},
        {"a.tmpx", false},   {"tmp", false},          {"", false},
        {"~x", false},       {"a.txt", false},
        {"lost+found", true}, {"lost+found.txt", false}, {"my lost+found", false},
    };
    for (const auto& [name, ignored] : cases) EXPECT_EQ(is_ignored_name(name), ignored) << "name: " << name;
}

// The split is at the last dot, which stays with the extension, so "a." has the extension "." and
// not none. A dot that is the first character does not count: ".bashrc" is all stem. A null ext in
// the table means that no extension is expected.
TEST(Names, SplitExtension) {
    struct Case {
        const char* name;
        const char* stem;
        const char* ext;
    } cases[] = {
        {"a.tar.gz", "a.tar", ".gz"}, {"a.", "a", "."}, {".bashrc", ".bashrc", nullptr},
        {"notes", "notes", nullptr},  {"..x", ".", ".x"},
    };
    for (const auto& c : cases) {
        const NameParts p = split_extension(c.name);
        EXPECT_EQ(p.stem, c.stem) << c.name;
        EXPECT_EQ(p.extension.has_value(), c.ext != nullptr) << c.name;
        if (c.ext && p.extension) {
            EXPECT_EQ(*p.extension, c.ext) << c.name;
        }
    }
}

// The label and stamp go between stem and extension. In the label a space becomes "-" and "/"
// becomes "_", and an empty label becomes "_", which explains the three underscores in a row. A
// name without an extension gets them at its end.
TEST(Names, ConflictName) {
    const std::string stamp = "20240102_030405";
    EXPECT_EQ(conflict_name("plan.txt", "Work Mac", stamp), "plan_conflict_Work-Mac_20240102_030405.txt");
    EXPECT_EQ(conflict_name(".bashrc", "Work Mac", stamp), ".bashrc_conflict_Work-Mac_20240102_030405");
    EXPECT_EQ(conflict_name("a.tar.gz", "pc", stamp), "a.tar_conflict_pc_20240102_030405.gz");
    EXPECT_EQ(conflict_name("a.txt", "", stamp), "a_conflict___20240102_030405.txt");
    EXPECT_EQ(conflict_name("a.txt", "my/pc", stamp), "a_conflict_my_pc_20240102_030405.txt");
}

TEST(Names, ConflictNameStaysWithinTheLimit) {
    const std::string stamp = "20240102_030405";
    // A note whose name is already at the limit: a short device label
    // stays whole and the stem is shortened; marker, stamp and extension
    // stay.
    const std::string long_name = repeat("\xE7\xAD\x86", 65) + ".md";  // 198 bytes
    const std::string c = conflict_name(long_name, "Work Mac", stamp);
    EXPECT_LE(c.size(), MAX_NAME_BYTES);
    EXPECT_TRUE(is_valid_name(c)) << c;
    // Marker 10, label 8, underscore 1, stamp 15 and ".md" 3 make 37 bytes. That leaves 163 for
    // the stem, enough for 54 characters of three bytes.
    EXPECT_EQ(c, repeat("\xE7\xAD\x86", 54) + "_conflict_Work-Mac_20240102_030405.md");
    // A very long device label is shortened, keeping the note's stem whole.
    const std::string d = conflict_name("a.txt", repeat("x", 300), stamp);
    // The 31 bytes are the stem "a", the marker, the underscore, the stamp and ".txt": 1 + 10 + 1
    // + 15 + 4. The label gets the other 169.
    EXPECT_EQ(d, "a_conflict_" + repeat("x", 200 - 31) + "_20240102_030405.txt");
    EXPECT_TRUE(is_valid_name(d));
}

TEST(Names, ConflictNameKeepsTheDevicesFirstBytesBeforeTheNote) {
    const std::string stamp = "20240102_030405";
    const std::string cjk = "\xE6\xB8\xAC";  // one three-byte character
    // Marker, underscore, stamp and ".txt" take 30 bytes, so stem and label share 170. In the
    // first row the stem needs 120, which leaves 50 and so 16 characters of label. In the fourth
    // it needs 150, and the 20 left are fewer than the label's 24, so the label takes 24 and the
    // stem drops to 146, or 48 characters. With "ab" in front only 23 label bytes end on a
    // boundary, leaving 147.
    struct Case {
        std::string note;
        std::string device;
        std::string want;
    } cases[] = {
        // The whole stem still fits once the label is cut, and the label
        // keeps more than its first 24 bytes.
        {repeat(cjk, 40) + ".txt", repeat(cjk, 20), repeat(cjk, 40) + "_conflict_" + repeat(cjk, 16) +
                                                        "_20240102_030405.txt"},
        // A label of 24 bytes or less stays whole; the stem gives way.
        {repeat(cjk, 55) + ".txt", "Lab Mac", repeat(cjk, 54) + "_conflict_Lab-Mac_20240102_030405.txt"},
        {repeat("n", 169) + ".txt", cjk, repeat("n", 167) + "_conflict_" + cjk + "_20240102_030405.txt"},
        // A longer label keeps its first 24 bytes, cut at a character
        // boundary (eight characters of three bytes), before the stem.
        {repeat(cjk, 50) + ".txt", repeat(cjk, 20), repeat(cjk, 48) + "_conflict_" + repeat(cjk, 8) +
                                                        "_20240102_030405.txt"},
        {repeat(cjk, 60) + ".txt", "ab" + repeat(cjk, 20), repeat(cjk, 49) + "_conflict_ab" + repeat(cjk, 7) +
                                                               "_20240102_030405.txt"},
        {repeat("n", 300) + ".txt", repeat("d", 30), repeat("n", 146) + "_conflict_" + repeat("d", 24) +
                                                         "_20240102_030405.txt"},
        {"plan.txt", repeat("d", 250), "plan_conflict_" + repeat("d", 200 - 34) + "_20240102_030405.txt"},
    };
    for (const Case& k : cases) {
        const std::string got = conflict_name(k.note, k.device, stamp);
        EXPECT_EQ(got, k.want) << k.note.size() << " / " << k.device;
        EXPECT_LE(got.size(), MAX_NAME_BYTES);
        EXPECT_TRUE(is_valid_name(got)) << got;
    }
}

// Puts back an extension the user left out, but only ".txt", in the old name's own spelling:
// "A.TXT" typed as "b" gives "b.TXT". A typed name that ends in a dot counts as having an
// extension. The old name ".txt" has none itself, so nothing is added.
TEST(Names, RestoreTxt) {
    struct Case {
        const char* old_name;
        const char* typed;
        const char* want;
    } cases[] = {
        {"a.txt", "b", "b.txt"}, {"a.txt", " b.md ", "b.md"}, {"a.md", "b", "b"},
        {"a.txt", "b.", "b."},   {"a.txt", "", ".txt"},        {".txt", "b", "b"},
        {"A.TXT", "b", "b.TXT"}, {"a.text", "b", "b"},
    };
    for (const auto& c : cases) EXPECT_EQ(restore_txt(c.old_name, c.typed), c.want) << c.old_name << " / " << c.typed;
}

TEST(Names, FitNameKeepsTheExtension) {
    EXPECT_EQ(fit_name("abc", ".txt"), "abc.txt");
    EXPECT_EQ(fit_name(repeat("a", 300), ".txt"), repeat("a", 196) + ".txt");
    // This extension has 251 bytes and cannot stay whole, so only the total length is checked,
    // which must be exactly the limit.
    EXPECT_EQ(fit_name("a", "." + repeat("e", 250)).size(), MAX_NAME_BYTES);
}

}  // namespace
}  // namespace velmora::notes::paths
