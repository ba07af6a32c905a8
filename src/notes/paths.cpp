/*
 * Builds, checks and cuts apart the "/"-joined text that a RelPath holds, and folds text to lower
 * case for comparison. The factories refuse unsuitable input or wrap a finished string; among them
 * child_of alone takes its name unchecked. Later steps lean on that shape: to_fs, parent and
 * file_name split at "/" without testing for empty pieces. Case-insensitive work compares folded
 * keys but cuts the stored text, because folding can change the byte length.
 */
#include "notes/paths.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <vector>

#include "utils/utf8.hpp"

namespace velmora::notes::paths {

namespace fs = std::filesystem;

namespace {

// Appends the full lower-case mapping of one code point (root locale, the
// character on its own so that no context rule can apply).
void append_lower(std::string& out, UChar32 c) {
    // Two units hold any code point, a surrogate pair being the longest form.
    UChar src[2];
    int32_t src_len = 0;
    U16_APPEND_UNSAFE(src, src_len, c);
    UChar dst[16];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = u_strToLower(dst, 16, src, src_len, "", &status);
    if (U_FAILURE(status)) {
        dst[0] = static_cast<UChar>(0);
        // Fall back to the simple mapping; cannot happen for one character.
        const UChar32 l = u_tolower(c);
        char buf[4];
        int32_t k = 0;
        U8_APPEND_UNSAFE(buf, k, l);
        out.append(buf, static_cast<std::size_t>(k));
        return;
    }
    // The mapping can hold more than one code point, so it is decoded in a loop: "İ" (two bytes)
    // comes out as "i" plus U+0307 (three bytes).
    for (int32_t i = 0; i < n;) {
        UChar32 m;
        U16_NEXT(dst, i, n, m);
        char buf[4];
        int32_t k = 0;
        U8_APPEND_UNSAFE(buf, k, m);
        out.append(buf, static_cast<std::size_t>(k));
    }
}

}  // namespace

std::string lower_key(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto len = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < len) {
        const uint8_t b = s[i];
        if (b < 0x80) {
            out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : static_cast<char>(b));
            ++i;
            continue;
        }
        const int32_t start = i;
        UChar32 c;
        // U8_NEXT moves i past the character, or past ill-formed bytes with c negative; start
        // remembers where it began so that the original bytes can be copied.
        U8_NEXT(s, i, len, c);
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_LOWERCASED)) {
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        } else {
            append_lower(out, c);
        }
    }
    return out;
}

// "a\b//c/" first becomes "a/b//c/"; then "a", "b" and "c" are joined to "a/b/c" and the two empty
// pieces are skipped. Pieces are not held to is_valid_name, so "a?" passes.
std::optional<RelPath> RelPath::parse(std::string_view text) {
    std::string t(text);
    for (char& c : t)
        if (c == '\\') c = '/';
    // Tested after the replacement, so that a leading "\" is refused too.
    if (!t.empty() && t.front() == '/') return std::nullopt;
    std::string out;
    std::size_t pos = 0;
    bool any = false;
    while (pos <= t.size()) {
        std::size_t end = t.find('/', pos);
        if (end == std::string::npos) end = t.size();
        const std::string_view piece(t.data() + pos, end - pos);
        pos = end + 1;
        if (piece.empty()) continue;
        if (piece == "." || piece == "..") return std::nullopt;
        if (piece.find('\0') != std::string_view::npos) return std::nullopt;
        if (any) out.push_back('/');
        out.append(piece);
        any = true;
    }
    if (!any) return std::nullopt;
    return RelPath(std::move(out));
}

std::optional<RelPath> RelPath::from_stored(std::string_view text) {
    if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
    std::size_t pos = 0;
    // The "<=" matters for a trailing "/": with "a/", pos reaches 2, the size, and the last round
    // sees the empty piece that refuses the text.
    while (pos <= text.size()) {
        std::size_t end = text.find('/', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = text.substr(pos, end - pos);
        if (piece.empty() || piece == "." || piece == "..") return std::nullopt;
        pos = end + 1;
    }
    return RelPath(std::string(text));
}

// Works on the path text alone: links are not resolved and letter case counts, so both paths must
// be spelled alike. Root "/n" and "/n/a/b.txt" split into ("/", "n") and ("/", "n", "a", "b.txt"),
// which leaves "a/b.txt".
std::optional<RelPath> RelPath::from_fs(const fs::path& root, const fs::path& abs) {
    // Components as Rust-like path iteration sees them: repeated and
    // trailing separators and non-leading "." carry no meaning.
    auto parts = [](const fs::path& p) {
        std::vector<std::string> out;
        bool first = true;
        for (const auto& c : p) {
            const std::string& s = c.native();
            if (s.empty() || (s == "." && !first)) {
                first = false;
                continue;
            }
            out.push_back(s);
            first = false;
        }
        return out;
    };
    const auto r = parts(root);
    const auto a = parts(abs);
    // Refuses the root itself and keeps the comparison below within the bounds of a.
    if (a.size() <= r.size()) return std::nullopt;
    for (std::size_t i = 0; i < r.size(); ++i)
        if (r[i] != a[i]) return std::nullopt;
    std::string out;
    for (std::size_t i = r.size(); i < a.size(); ++i) {
        const std::string& c = a[i];
        // A ".." must be refused here because the prefix test is textual: "/n/../x" begins with
        // "/n" yet lies outside it.
        if (c == "." || c == ".." || c == "/" || c.find('/') != std::string::npos ||
            c.find('\0') != std::string::npos || !utils::is_valid_utf8(c))
            return std::nullopt;
        if (!out.empty()) out.push_back('/');
        out += c;
    }
    return RelPath(std::move(out));
}

std::optional<RelPath> RelPath::from_name(std::string_view name) {
    if (!is_valid_name(name)) return std::nullopt;
    return RelPath(std::string(name));
}

// The caller answers for the name: a "/" in it would add components, and an empty one would leave
// a trailing "/".
RelPath RelPath::child_of(const std::optional<RelPath>& parent, std::string_view name) {
    if (!parent) return RelPath(std::string(name));
    std::string t;
    t.reserve(parent->text_.size() + 1 + name.size());
    t = parent->text_;
    t.push_back('/');
    t.append(name);
    return RelPath(std::move(t));
}

std::size_t RelPath::depth() const {
    std::size_t n = 0;
    for (char c : text_)
        if (c == '/') ++n;
    return n;
}

fs::path RelPath::to_fs(const fs::path& root) const {
    fs::path p = root;
    std::size_t pos = 0;
    while (pos <= text_.size()) {
        std::size_t end = text_.find('/', pos);
        if (end == std::string::npos) end = text_.size();
        // A piece holds no "/", so it is appended; an absolute one would replace the root.
        p /= text_.substr(pos, end - pos);
        pos = end + 1;
    }
    return p;
}

std::optional<RelPath> RelPath::parent() const {
    const auto slash = text_.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    return RelPath(text_.substr(0, slash));
}

// The view points into text_, so it must not outlive this path or a change to it.
std::string_view RelPath::file_name() const {
    const auto slash = text_.rfind('/');
    if (slash == std::string::npos) return text_;
    return std::string_view(text_).substr(slash + 1);
}

// The "/" test keeps "ab/c" from counting as within "a"; the size test before it keeps that index
// in range.
bool RelPath::is_within(const RelPath& other) const {
    const std::string mine = key();
    const std::string theirs = other.key();
    if (mine == theirs) return true;
    return mine.size() > theirs.size() && mine.compare(0, theirs.size(), theirs) == 0 &&
           mine[theirs.size()] == '/';
}

// Cuts by components, not by the length of from's text, since two spellings with equal keys can
// differ in bytes. Moving "A/b/c" from "a/B" to "x": from has depth 1, so two components are
// skipped, pos goes to 2 and then 4, and "x/" + "c" results.
std::optional<RelPath> RelPath::rebase(const RelPath& from, const RelPath& to) const {
    if (key() == from.key()) return to;
    if (!is_within(from)) return std::nullopt;
    // Skip as many components of this path as `from` has.
    std::size_t skip = from.depth() + 1;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < skip; ++i) {
        pos = text_.find('/', pos);
        if (pos == std::string::npos) return std::nullopt;
        ++pos;
    }
    return RelPath(to.text_ + "/" + text_.substr(pos));
}

std::ostream& operator<<(std::ostream& os, const RelPath& p) { return os << p.str(); }

}  // namespace velmora::notes::paths
