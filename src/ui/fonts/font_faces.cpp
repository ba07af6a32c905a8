/*
 * Reads the names of the faces in a font file held in memory and picks the face that best suits
 * Traditional Chinese, with or without the demand that it be bold. Both searches run through
 * best_of, which counts the faces, has face_names follow the table directory to the name table,
 * and rates the result with tc_score. No state is kept between calls. Offsets and lengths come
 * from the file itself, so they are checked against the data before use, and broken data gives
 * fewer names or no face.
 */
#include "ui/fonts/font_faces.hpp"

#include <iconv.h>

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "utils/utf8.hpp"

namespace velmora::ui::fonts {
namespace {

using utils::append_utf8;

// Reads the highest byte first. The caller must have checked that four bytes exist at `at`. The
// cast to unsigned char stops a byte such as 0xFF from being sign-extended over the others.
std::uint32_t be32(std::string_view b, std::size_t at) {
    auto u = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])); };
    return (u(0) << 24) | (u(1) << 16) | (u(2) << 8) | u(3);
}

std::uint16_t be16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(b[at]) << 8) |
                                      static_cast<unsigned char>(b[at + 1]));
}

// Subtracting after the first test avoids at + len, which could wrap around. With 100 bytes, at 90
// and len 20 fail because only 10 remain.
bool fits(std::string_view b, std::size_t at, std::size_t len) {
    return at <= b.size() && len <= b.size() - at;
}

bool is_sfnt_version(std::uint32_t v) {
    return v == 0x00010000u || v == 0x4F54544Fu /* OTTO */ || v == 0x74727565u /* true */ ||
           v == 0x74797031u /* typ1 */;
}

// An odd last byte is dropped. The pair D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = U+1F600, and
// a surrogate without its partner becomes U+FFFD.
std::string decode_utf16be(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        char32_t u = be16(s, i);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < s.size()) {
            char32_t lo = be16(s, i + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            } else {
                // Only the high half is replaced; the unit after it is decoded on its own in the
                // next pass.
                u = 0xFFFD;
            }
        } else if (u >= 0xD800 && u < 0xE000) {
            u = 0xFFFD;
        }
        append_utf8(out, u);
    }
    return out;
}

// If iconv offers no such converter, ASCII is kept and each other byte becomes "?".
std::string decode_mac_roman(std::string_view s) {
    iconv_t cd = iconv_open("UTF-8", "MACINTOSH");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        std::string out;
        for (char c : s) out += (static_cast<unsigned char>(c) < 0x80) ? c : '?';
        return out;
    }
    std::string in(s);
    std::string out(in.size() * 4 + 4, '\0');
    char* ip = in.data();
    char* op = out.data();
    std::size_t il = in.size(), ol = out.size();
    iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // `ol` is the space left over: three ASCII letters in the 16-byte buffer leave 13, so the text
    // is cut to 3.
    out.resize(out.size() - ol);
    return out;
}

// Offset of the table directory of face `index`, or nothing.
std::optional<std::size_t> face_offset(std::string_view b, std::uint32_t index) {
    if (b.size() < 12) return std::nullopt;
    if (b.substr(0, 4) == "ttcf") {
        std::uint32_t count = face_count(b);
        if (index >= count) return std::nullopt;
        // Offsets start at byte 12, four bytes each, so face 2 is read at byte 20. face_count has
        // already shown that the whole list fits.
        std::size_t off = be32(b, 12 + 4 * static_cast<std::size_t>(index));
        if (!fits(b, off, 12) || !is_sfnt_version(be32(b, off))) return std::nullopt;
        return off;
    }
    if (index != 0 || !is_sfnt_version(be32(b, 0))) return std::nullopt;
    return 0;
}

}  // namespace

std::uint32_t face_count(std::string_view b) {
    if (b.size() < 12) return 0;
    if (b.substr(0, 4) == "ttcf") {
        // With 64 bits the size test cannot wrap; in 32 bits a count of 0x40000000 would need just
        // 12 bytes.
        std::uint64_t count = be32(b, 8);
        if (b.size() < 12 + 4 * count) return 0;
        return static_cast<std::uint32_t>(count);
    }
    return is_sfnt_version(be32(b, 0)) ? 1 : 0;
}

// Families come before subfamilies, so the first entry is a family name whenever one could be
// read. Data that cannot be followed gives an empty list.
std::vector<std::string> face_names(std::string_view b, std::uint32_t index) {
    std::vector<std::string> families, subfamilies;
    auto dir = face_offset(b, index);
    if (!dir) return {};
    std::size_t num_tables = be16(b, *dir + 4);
    std::optional<std::size_t> name_off;
    std::size_t name_len = 0;
    for (std::size_t t = 0; t < num_tables; ++t) {
        std::size_t rec = *dir + 12 + 16 * t;
        if (!fits(b, rec, 16)) break;
        if (b.substr(rec, 4) == "name") {
            // The offset counts from the start of the file, even for a face inside a collection.
            name_off = be32(b, rec + 8);
            name_len = be32(b, rec + 12);
            break;
        }
    }
    if (!name_off || !fits(b, *name_off, 6) || !fits(b, *name_off, name_len)) return {};
    std::string_view table = b.substr(*name_off, name_len);
    // The test above concerned the file; this one catches a table whose stated length is shorter
    // than its header.
    if (table.size() < 6) return {};
    std::size_t count = be16(table, 2);
    std::size_t strings = be16(table, 4);
    for (std::size_t r = 0; r < count; ++r) {
        std::size_t rec = 6 + 12 * r;
        // Once a record runs past the table all later ones do too, so the loop ends. A bad string
        // further down costs only its own record.
        if (!fits(table, rec, 12)) break;
        std::uint16_t platform = be16(table, rec), encoding = be16(table, rec + 2);
        std::uint16_t name_id = be16(table, rec + 6);
        std::size_t len = be16(table, rec + 8), off = be16(table, rec + 10);
        // IDs 1 and 16 are family names, 2 and 17 style names; the styles are kept because is_bold
        // looks for words such as "Bold".
        bool family = name_id == 1 || name_id == 16;
        bool subfamily = name_id == 2 || name_id == 17;
        if (!family && !subfamily) continue;
        if (!fits(table, strings + off, len)) continue;
        std::string_view raw = table.substr(strings + off, len);
        std::string text;
        if (platform == 0 || (platform == 3 && (encoding == 0 || encoding == 1 || encoding == 10))) {
            text = decode_utf16be(raw);
        } else if (platform == 1 && encoding == 0) {
            text = decode_mac_roman(raw);
        } else {
            continue;
        }
        auto& list = family ? families : subfamilies;
        if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
    }
    families.insert(families.end(), subfamilies.begin(), subfamilies.end());
    return families;
}

bool has_token(const std::vector<std::string>& tokens, std::string_view token) {
    return std::find(tokens.begin(), tokens.end(), token) != tokens.end();
}

namespace {

std::string lower(std::string_view s) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
        .toLower()
        .toUTF8String(out);
    return out;
}

// "noto sans cjk tc" gives four tokens, so a short code matches only as a whole word and not
// inside a longer one.
std::vector<std::string> tokens_of(const std::string& lowered) {
    std::vector<std::string> tokens;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(lowered);
    std::string current;
    for (int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        if (u_isalnum(c)) {
            append_utf8(current, static_cast<char32_t>(c));
        } else if (!current.empty()) {
            tokens.push_back(std::move(current));
            current.clear();
        }
        // `i` counts UTF-16 units, so a character above U+FFFF moves it by two.
        i += U16_LENGTH(c);
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

bool contains(std::string_view hay, std::string_view needle) {
    return hay.find(needle) != std::string_view::npos;
}

// The order decides: a name with both "tc" and "hk" scores 3. Zero means the name says nothing
// about a region. choose_from and choose_bold_from stop searching at a score above 2.
std::int32_t name_score(const std::string& name) {
    std::string l = lower(name);
    auto tokens = tokens_of(l);
    if (has_token(tokens, "tc") || has_token(tokens, "hant") || has_token(tokens, "tw") ||
        contains(l, "traditional") || contains(l, "jhenghei") || contains(l, "mingliu") ||
        contains(name, "繁") || contains(name, "正黑") || contains(name, "明體"))
        return 3;
    if (has_token(tokens, "hk") || contains(name, "香港")) return 2;
    if (has_token(tokens, "sc") || has_token(tokens, "hans") || has_token(tokens, "gb") ||
        has_token(tokens, "jp") || has_token(tokens, "kr") || contains(l, "simplified") ||
        contains(name, "简"))
        return -1;
    return 0;
}

// Only a higher score replaces the best, so the earliest face wins a tie: scores 0, 3, 3 pick face
// 1.
template <class Filter>
std::optional<FaceChoice> best_of(std::string_view bytes, Filter keep) {
    std::optional<FaceChoice> best;
    std::uint32_t count = face_count(bytes);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto names = face_names(bytes, i);
        if (!keep(names)) continue;
        FaceChoice c{i, tc_score(names), names.empty() ? std::string() : names.front()};
        if (!best || c.score > best->score) best = std::move(c);
    }
    return best;
}

}  // namespace

// A running 0 gives way to the next score, even a negative one; otherwise the higher stays. So 0
// then -1 gives -1, and 2 then 3 gives 3.
std::int32_t tc_score(const std::vector<std::string>& names) {
    std::int32_t score = 0;
    for (const auto& n : names) {
        std::int32_t s = name_score(n);
        score = score == 0 ? s : std::max(score, s);
    }
    return score;
}

// One matching name is enough; a face without names is not bold.
bool is_bold(const std::vector<std::string>& names) {
    for (const auto& n : names) {
        std::string l = lower(n);
        if (contains(l, "bold") || contains(l, "semibold") || contains(n, "粗")) return true;
    }
    return false;
}

std::optional<FaceChoice> best_face(std::string_view bytes) {
    return best_of(bytes, [](const std::vector<std::string>&) { return true; });
}

// Faces are filtered before they are compared, so a regular face cannot win by a higher score.
// Without a bold face the result is empty.
std::optional<FaceChoice> best_bold_face(std::string_view bytes) {
    return best_of(bytes, [](const std::vector<std::string>& names) { return is_bold(names); });
}

}  // namespace velmora::ui::fonts
