/*
 * Builds small font files in memory and checks how their names are read, scored for Traditional
 * Chinese and used to choose a face. Names go through win() into make_font, which lays out one
 * naming table, and make_ttc joins several such fonts into a collection. The later tests write
 * fonts to temporary folders, because choosing among candidates and finding system fonts work on
 * paths. Each test builds its own data, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ui/fonts/font_faces.hpp"
#include "ui/fonts/fonts.hpp"

using namespace velmora::ui::fonts;

namespace {

// Font files store numbers with the high byte first, whatever the machine's own order. Bits above
// the lowest 16 are dropped.
void put16(std::string& b, unsigned v) {
    b += static_cast<char>((v >> 8) & 0xFF);
    b += static_cast<char>(v & 0xFF);
}
// High half first: 0x00010000 becomes the bytes 00 01 00 00.
void put32(std::string& b, unsigned v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}

std::string utf16be(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) put16(out, c);
    return out;
}

// `raw` must already be in the encoding that platform and encoding announce; make_font copies it
// unchanged.
struct NameRec {
    unsigned platform, encoding, id;
    std::string raw;
};

// A single-face font holding only a naming table.
std::string make_font(const std::vector<NameRec>& names) {
    // Records and string bytes grow apart and are joined at the end, since each record needs its
    // string's offset within the string storage.
    std::string strings, table;
    put16(table, 0);
    put16(table, static_cast<unsigned>(names.size()));
    // Start of the string storage: a 6-byte header plus 12 bytes for each record, so 7 names give
    // 90.
    put16(table, static_cast<unsigned>(6 + 12 * names.size()));
    for (const auto& n : names) {
        put16(table, n.platform);
        put16(table, n.encoding);
        put16(table, 0);
        put16(table, n.id);
        put16(table, static_cast<unsigned>(n.raw.size()));
        // Must be written before the string is appended, while the size of `strings` is still
        // where this one begins.
        put16(table, static_cast<unsigned>(strings.size()));
        strings += n.raw;
    }
    table += strings;
    std::string font;
    put32(font, 0x00010000);
    put16(font, 1);
    // The search fields of the header; for a single table they are 16, 0 and 0.
    put16(font, 16);
    put16(font, 0);
    put16(font, 0);
    font += "name";
    put32(font, 0);
    // The table follows the 12-byte header and its one 16-byte directory entry, at byte 28.
    put32(font, 12 + 16);
    put32(font, static_cast<unsigned>(table.size()));
    font += table;
    return font;
}

// A collection of the given single fonts.
std::string make_ttc(const std::vector<std::string>& faces) {
    std::string head = "ttcf";
    put32(head, 0x00010000);
    put32(head, static_cast<unsigned>(faces.size()));
    // The first face starts after the 12-byte collection header and one 4-byte offset per face:
    // byte 28 for four faces.
    std::size_t offset = 12 + 4 * faces.size();
    std::string body;
    std::vector<std::size_t> offsets;
    for (const auto& f : faces) {
        offsets.push_back(offset + body.size());
        // Table offsets inside each face are relative to the file start.
        std::string copy = f;
        // Inside a face the table sits at byte 28, so in a collection of four the first face's
        // table is at 28 + 28 = 56.
        unsigned name_at = static_cast<unsigned>(offset + body.size() + 28);
        // Bytes 20 to 23 hold the table's offset: 12 bytes of header, then 4 of tag and 4 of
        // checksum come before it.
        copy[20] = static_cast<char>(name_at >> 24);
        copy[21] = static_cast<char>(name_at >> 16);
        copy[22] = static_cast<char>(name_at >> 8);
        copy[23] = static_cast<char>(name_at);
        body += copy;
    }
    for (auto o : offsets) put32(head, static_cast<unsigned>(o));
    return head + body;
}

NameRec win(unsigned id, const std::u16string& s) { return {3, 1, id, utf16be(s)}; }

}  // namespace

TEST(FontFaces, NamesFamiliesFirstDistinctAndDecoded) {
    std::string mac = "Caf\x8E";  // Mac Roman é
    // Families (ids 1 and 16) come first in record order, then styles (2 and 17). The repeated
    // family appears once and id 4 is left out.
    auto font = make_font({win(2, u"Regular"), win(1, u"Noto Sans CJK TC"), {1, 0, 1, mac},
                           win(1, u"Noto Sans CJK TC"), win(17, u"Bold"), win(4, u"Full name ignored"),
                           win(16, u"Noto Sans")});
    EXPECT_EQ(face_names(font, 0),
              (std::vector<std::string>{"Noto Sans CJK TC", "Caf\xC3\xA9", "Noto Sans", "Regular", "Bold"}));
    // A single font has only face 0.
    EXPECT_TRUE(face_names(font, 1).empty());
}

TEST(FontFaces, ScoresFollowTheNameRules) {
    struct Case {
        std::vector<std::string> names;
        int score;
    } cases[] = {
        {{"Noto Sans CJK TC"}, 3},     {{"Source Han Sans HK"}, 2}, {{"Noto Sans CJK SC"}, -1},
        {{"Microsoft JhengHei"}, 3},   {{"PingFang-Hant"}, 3},      {{"Foo Traditional"}, 3},
        {{"標楷體 繁"}, 3},            {{"Arial"}, 0},              {{}, 0},
        {{"Sans SC TC"}, 3},           {{"TCX"}, 0},                {{"x 简"}, -1},
        {{"Arial", "Noto Sans SC"}, -1}, {{"Noto Sans SC", "Arial"}, 0},
        {{"Noto JP", "Noto TC", "Noto KR"}, 3},
    };
    // Order counts: "Arial" after an SC name gives 0, before it -1, while a TC name wins even from
    // the middle. "TCX" scores 0, so the letters must stand as a word of their own.
    for (const auto& c : cases) EXPECT_EQ(tc_score(c.names), c.score) << ::testing::PrintToString(c.names);
}

TEST(FontFaces, BoldNames) {
    EXPECT_TRUE(is_bold({"Noto Sans CJK TC", "Bold"}));
    EXPECT_TRUE(is_bold({"PingFang TC", "Semibold"}));
    EXPECT_TRUE(is_bold({"微軟正黑體 粗體"}));
    EXPECT_FALSE(is_bold({"Noto Sans CJK TC", "Regular"}));
}

TEST(FontFaces, CollectionPicksBestLowestIndex) {
    auto sc = make_font({win(1, u"Noto Sans CJK SC"), win(2, u"Regular")});
    auto hk = make_font({win(1, u"Noto Sans CJK HK"), win(2, u"Regular")});
    auto tc1 = make_font({win(1, u"Noto Sans CJK TC"), win(2, u"Regular")});
    auto tc2 = make_font({win(1, u"Other TC"), win(2, u"Regular")});
    // The faces score -1, 2, 3 and 3 in this order; the tie between the last two goes to the lower
    // index, 2.
    auto ttc = make_ttc({sc, hk, tc1, tc2});
    ASSERT_EQ(face_count(ttc), 4u);
    auto best = best_face(ttc);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->index, 2u);
    EXPECT_EQ(best->score, 3);
    EXPECT_EQ(best->name, "Noto Sans CJK TC");
    // All four faces are "Regular", so there is no bold one to offer.
    EXPECT_FALSE(best_bold_face(ttc));
}

TEST(FontFaces, CollectionHeaderClaimingTooManyFacesHasNone) {
    std::string bad = "ttcf";
    put32(bad, 0x00010000);
    // Claims 1000 faces, which would need 4000 bytes of offsets, but only one offset follows.
    put32(bad, 1000);
    put32(bad, 0);
    EXPECT_EQ(face_count(bad), 0u);
    EXPECT_FALSE(best_face(bad));
    EXPECT_FALSE(best_face("short"));
    EXPECT_FALSE(best_face("this is not a font file at all"));
}

TEST(FontFaces, ChoiceWalksCandidatesWithFallbacks) {
    auto dir = std::filesystem::temp_directory_path() / ("velm-fonts-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto write = [&](const std::string& name, const std::string& bytes) {
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the path is used.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    };
    auto junk = write("junk.ttf", "not a font, but readable");
    auto sc = write("sc.ttf", make_font({win(1, u"Noto Sans CJK SC")}));
    auto tc = write("tc.ttf", make_font({win(1, u"Noto Sans CJK TC")}));
    auto bold_sc = write("bsc.ttf", make_font({win(1, u"Noto Sans CJK SC Bold")}));
    auto bold_plain = write("bp.ttf", make_font({win(1, u"Plain"), win(2, u"Bold")}));
    auto missing = (dir / "missing.ttf").string();

    // The missing file is skipped, and the readable junk and the SC font do not end the search:
    // the TC font wins from last place.
    auto f = choose_from({missing, junk, sc, tc});
    ASSERT_TRUE(f);
    EXPECT_EQ(f->path, tc);
    EXPECT_TRUE(f->traditional);
    EXPECT_EQ(f->face_name, "Noto Sans CJK TC");

    f = choose_from({missing, junk, sc});
    ASSERT_TRUE(f);
    // With no suitable font, the first readable candidate serves as fallback, here the junk file,
    // with face 0 and no name.
    EXPECT_EQ(f->path, junk);
    EXPECT_EQ(f->face_index, 0u);
    EXPECT_EQ(f->face_name, "");
    EXPECT_FALSE(f->traditional);
    EXPECT_FALSE(choose_from({missing}));

    // A bold face scoring -1 is never used, not even as fallback.
    auto b = choose_bold_from({bold_sc, junk, bold_plain});
    ASSERT_TRUE(b);
    EXPECT_EQ(b->path, bold_plain);
    EXPECT_FALSE(choose_bold_from({bold_sc}));
    std::filesystem::remove_all(dir);
}

TEST(FontFaces, AssetFontsGoBehindPingFang) {
    auto list = regular_candidates_with({"/a/PingFang.ttc", "/b/PingFang.ttc"});
    // The two extra paths go in right after the system's PingFang at index 4, so the entry that
    // followed it moves from 5 to 7.
    ASSERT_EQ(list.size(), REGULAR_CANDIDATES.size() + 2);
    EXPECT_EQ(list[4], "/System/Library/Fonts/PingFang.ttc");
    EXPECT_EQ(list[5], "/a/PingFang.ttc");
    EXPECT_EQ(list[6], "/b/PingFang.ttc");
    EXPECT_EQ(list[7], "/System/Library/Fonts/STHeiti Medium.ttc");
}

TEST(FontFaces, MobileAssetsFoundAndSorted) {
    namespace fs = std::filesystem;
    auto root = fs::temp_directory_path() / ("velm-assets-" + std::to_string(::getpid()));
    // "b" is made before "a", so creation order cannot pass for sorting. "other/c" holds the right
    // file under a folder name that must not match.
    for (auto d : {"com_apple_MobileAsset_Font7/b", "com_apple_MobileAsset_Font7/a", "other/c"}) {
        fs::create_directories(root / d / "AssetData");
        std::ofstream(root / d / "AssetData" / "PingFang.ttc") << "x";
    }
    fs::create_directories(root / "com_apple_MobileAsset_Font7" / "empty");
    auto found = mobile_asset_fonts(root.string());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NE(found[0].find("/a/AssetData/PingFang.ttc"), std::string::npos);
    EXPECT_NE(found[1].find("/b/AssetData/PingFang.ttc"), std::string::npos);
    // A missing root gives an empty list, not an exception.
    EXPECT_TRUE(mobile_asset_fonts((root / "nope").string()).empty());
    fs::remove_all(root);
}
