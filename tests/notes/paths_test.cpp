/*
 * Checks RelPath, the relative path by which notes are addressed, from its ways in (parse,
 * from_stored, from_name, child_of, from_fs) to its ways out (str, key, to_fs). The exact text is
 * a path's identity, while key() is the lower-case form under which two spellings meet; is_within
 * and rebase compare without regard to case. The ways in differ on purpose: parse tidies typed
 * text, from_stored takes back only text that needs no change, and from_fs maps a file below a
 * root. Input that does not fit gives an empty result.
 */
#include "notes/paths.hpp"

#include <map>
#include <set>
#include <unordered_set>

#include <gtest/gtest.h>

namespace velmora::notes::paths {
namespace {

namespace fs = std::filesystem;

std::string parsed(std::string_view text) {
    auto p = RelPath::parse(text);
    return p ? p->str() : "<none>";
}

RelPath rp(std::string_view text) {
    auto p = RelPath::parse(text);
    EXPECT_TRUE(p) << text;
    return *p;
}

// Backslashes count as separators, and doubled or trailing separators are dropped. A leading
// separator and "." or ".." as a whole part are refused, not resolved. "..." is an ordinary name,
// and spaces are kept.
TEST(RelPathParse, NormalisesOrRefuses) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"notes\\2024\\a.txt", "notes/2024/a.txt"},
        {"a//b/", "a/b"},
        {"a\\b", "a/b"},
        {" a ", " a "},
        {"...", "..."},
        {"C:/x", "C:/x"},
        {"Work/A.TXT", "Work/A.TXT"},
        {"a/./b", "<none>"},
        {"a/..", "<none>"},
        {"/a", "<none>"},
        {"\\a", "<none>"},
        {"./a", "<none>"},
        {"a/../b", "<none>"},
        {"/", "<none>"},
        {"", "<none>"},
        {"//", "<none>"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(parsed(in), want) << "input: " << in;
    // The length is given because a view made from the bare literal would end at the zero byte and
    // miss the case.
    EXPECT_EQ(parsed(std::string_view("a\0b", 3)), "<none>");
    EXPECT_EQ(parsed(std::string_view("x/\0", 3)), "<none>");
}

// A stored path reads back as exactly the text that was stored: the scan,
// the database and the note store must agree on every name, "\\" included.
TEST(RelPathFromStored, ReadsBackExactlyWhatStrWrote) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a\\b.txt", "a\\b.txt"},
        {"Work\\x/n.txt", "Work\\x/n.txt"},
        {"notes/2024/a.txt", "notes/2024/a.txt"},
        {" a ", " a "},
        {"...", "..."},
        {"a//b", "<none>"},
        {"a/", "<none>"},
        {"/a", "<none>"},
        {"a/./b", "<none>"},
        {"a/..", "<none>"},
        {"", "<none>"},
    };
    for (const auto& [in, want] : cases) {
        auto p = RelPath::from_stored(in);
        EXPECT_EQ(p ? p->str() : "<none>", want) << "input: " << in;
    }
    EXPECT_FALSE(RelPath::from_stored(std::string_view("a\0b", 3)));
    const RelPath scanned = RelPath::child_of(rp("F"), "back\\slash.txt");
    EXPECT_EQ(RelPath::from_stored(scanned.str()), scanned);
    // One separator, so depth 1: the backslash in the file name did not start a new level. Passing
    // the same text through parse would turn it into three parts.
    EXPECT_EQ(scanned.depth(), 1u);
}

TEST(RelPath, KeyIsFullLowerCasePerCharacter) {
    EXPECT_EQ(rp("Work/A.TXT").key(), "work/a.txt");
    // Full mapping: capital I with dot above becomes two characters.
    EXPECT_EQ(rp("\xC4\xB0x").key(), "i\xCC\x87x");
    // No final-sigma context rule: capital sigma always becomes σ.
    EXPECT_EQ(rp("\xCE\x9F\xCE\xA3").key(), "\xCE\xBF\xCF\x83");
    // Characters without a lower case (CJK, digits) stay as they are.
    EXPECT_EQ(rp("\xE7\xAD\x86\xE8\xA8\x98/N1").key(), "\xE7\xAD\x86\xE8\xA8\x98/n1");
    // Ä (U+00C4) and Ω (U+2126, Ohm sign) map too.
    EXPECT_EQ(lower_key("\xC3\x84\xE2\x84\xA6"), "\xC3\xA4\xCF\x89");
    // Invalid bytes survive unchanged.
    EXPECT_EQ(lower_key("A\xFF" "B"), "a\xFF" "b");
}

// Depth counts the separators, so a top-level item has depth 0 and no parent.
TEST(RelPath, DepthParentFileName) {
    EXPECT_EQ(rp("a").depth(), 0u);
    EXPECT_EQ(rp("a/b/c").depth(), 2u);
    EXPECT_FALSE(rp("a").parent());
    EXPECT_EQ(rp("a/b/c").parent()->str(), "a/b");
    EXPECT_EQ(rp("a/b/c").file_name(), "c");
    EXPECT_EQ(rp("abc").file_name(), "abc");
}

// No parent means the top level. from_name also applies the rules for valid names, so a reserved
// name, 201 bytes or a separator give an empty result.
TEST(RelPath, ChildOfAndFromName) {
    EXPECT_EQ(RelPath::child_of(std::nullopt, "x.txt").str(), "x.txt");
    EXPECT_EQ(RelPath::child_of(rp("a/b"), "x.txt").str(), "a/b/x.txt");
    EXPECT_EQ(RelPath::from_name("a.txt")->str(), "a.txt");
    EXPECT_FALSE(RelPath::from_name("con.txt"));
    EXPECT_FALSE(RelPath::from_name(std::string(201, 'a')));
    EXPECT_FALSE(RelPath::from_name("a/b"));
}

// A path lies within itself, and only whole parts count: "ab" is not within "a" although the text
// begins with it.
TEST(RelPath, IsWithinIgnoresCaseAndWholeComponents) {
    struct Case {
        const char* path;
        const char* other;
        bool within;
    } cases[] = {
        {"A/b.txt", "a", true}, {"a", "A", true},       {"ab", "a", false},
        {"ab/c", "a", false},   {"a/b/c", "a/B", true}, {"a", "a/b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rp(c.path).is_within(rp(c.other)), c.within) << c.path << " within " << c.other;
}

// The part that matches "from" is replaced by "to" in the spelling given, and the rest keeps its
// own case: "p/Old/X/y.txt" moved from "P/old" to "q" becomes "q/X/y.txt". A path outside "from"
// gives an empty result, which tells the caller that the move does not concern it.
TEST(RelPath, RebaseFollowsAMove) {
    struct Case {
        const char* path;
        const char* from;
        const char* to;
        const char* want;
    } cases[] = {
        {"A/b.txt", "a", "c", "c/b.txt"},
        {"a", "A", "c", "c"},
        {"b", "a", "c", "<none>"},
        {"Old/x/y.txt", "old", "New", "New/x/y.txt"},
        {"p/Old/X/y.txt", "P/old", "q", "q/X/y.txt"},
        {"ab/c", "a", "z", "<none>"},
    };
    for (const auto& c : cases) {
        auto r = rp(c.path).rebase(rp(c.from), rp(c.to));
        EXPECT_EQ(r ? r->str() : "<none>", c.want) << c.path << " from " << c.from;
    }
}

// Equality, order and hash must all use the exact text. If one of them ignored case, a map or set
// would merge two notes that a case-sensitive disk keeps apart. Code that looks for clashes has to
// compare key() instead.
TEST(RelPath, IdentityIsCaseSensitiveButKeysMatch) {
    const RelPath a = rp("Work/a.txt"), b = rp("work/A.txt");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.key(), b.key());
    std::map<RelPath, int> m{{a, 1}, {b, 2}};
    EXPECT_EQ(m.size(), 2u);
    std::unordered_set<RelPath> s{a, b};
    EXPECT_EQ(s.size(), 2u);
    // Ordered by bytes: upper-case letters sort before lower-case ones and
    // UTF-8 sorts after ASCII.
    std::set<RelPath> ordered{rp("b"), rp("\xC3\xA4"), rp("B"), rp("a")};
    std::vector<std::string> got;
    for (const auto& p : ordered) got.push_back(p.str());
    EXPECT_EQ(got, (std::vector<std::string>{"B", "a", "b", "\xC3\xA4"}));
    EXPECT_EQ(fmt::format("[{}]", a), "[Work/a.txt]");
}

// The test creates none of these paths, so the answers have to follow from the text alone. The
// root itself has no relative path, "/data/NotesX" merely shares a prefix, and a ".." part or
// invalid UTF-8 is refused. A backslash stays in the name, as in from_stored.
TEST(RelPathFromFs, RelativeToRootOnly) {
    const fs::path root = "/data/Notes";
    EXPECT_EQ(RelPath::from_fs(root, "/data/Notes/a/b.txt")->str(), "a/b.txt");
    EXPECT_EQ(RelPath::from_fs("/data/Notes/", "/data/Notes/a")->str(), "a");
    EXPECT_EQ(RelPath::from_fs(root, "/data/Notes//x\\y")->str(), "x\\y");
    EXPECT_FALSE(RelPath::from_fs(root, "/data/Notes"));
    EXPECT_FALSE(RelPath::from_fs(root, "/data/Notes/"));
    EXPECT_FALSE(RelPath::from_fs(root, "/data/NotesX/a"));
    EXPECT_FALSE(RelPath::from_fs(root, "/data/a"));
    EXPECT_FALSE(RelPath::from_fs(root, "/data/Notes/../x"));
    EXPECT_FALSE(RelPath::from_fs(root, "/data/Notes/bad\xFFname"));
}

TEST(RelPath, ToFsJoinsComponents) {
    EXPECT_EQ(rp("a/b.txt").to_fs("/r"), fs::path("/r/a/b.txt"));
    // Going to the file system and back under the same root must give the same path.
    const auto back = RelPath::from_fs("/r", rp("x/y/z").to_fs("/r"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->str(), "x/y/z");
}

}  // namespace
}  // namespace velmora::notes::paths
