/*
 * Decides when a search may start, and cuts a hit into the pieces of one row that fit the width at
 * hand. row_parts takes fixed amounts of context around the match; fit_match then shortens the
 * left side and fit_end the right side, both measuring through a callback. Cuts go by whole UTF-8
 * characters, not by bytes.
 */
#include "app/search_logic.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "utils/utf8.hpp"

namespace velmora::app::search {

namespace {

// Byte offsets of every character start of `text`, plus its end.
std::vector<std::size_t> char_starts(std::string_view text) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < text.size();) {
        out.push_back(i);
        // At least one byte forward, or a length of 0 would loop forever.
        i += std::max<std::size_t>(1, utils::utf8_sequence_length(text, i));
    }
    // The end entry lets a slice run up to the end of the text; empty text gives just {0}.
    out.push_back(text.size());
    return out;
}

// `text` without its last character.
void drop_last_char(std::string& text) {
    // Steps back over continuation bytes to the lead byte and cuts there: for "aé", 3 bytes, n
    // goes from 3 to 2 and 1 byte is left.
    std::size_t n = text.size();
    while (n > 0 && (static_cast<unsigned char>(text[n - 1]) & 0xC0) == 0x80) --n;
    text.resize(n > 0 ? n - 1 : 0);
}

}  // namespace

Requested requested_on_enter(bool note_open, bool shift) {
    if (!note_open || shift) return Requested::Folder;
    return Requested::File;
}

bool should_start(Requested requested, std::string_view keyword) {
    return requested != Requested::None && !keyword.empty();
}

bool search_file_enabled(bool note_open, bool running) { return note_open && !running; }

bool search_folder_enabled(bool running) { return !running; }

RowParts row_parts(const notes::search::SearchHit& hit) {
    RowParts r;
    const std::string& p = hit.path.str();
    std::size_t slash = p.rfind('/');
    r.file_name = slash == std::string::npos ? p : p.substr(slash + 1);
    r.location = fmt::format("  {}:{}  ", hit.line, hit.column);

    const std::string_view line = hit.line_text;
    const auto starts = char_starts(line);
    const std::size_t chars = starts.size() - 1;
    // Columns count from 1. Column 31 and length 5 in a line of 200 characters give start 30, end
    // 35, from 6 and to 115, with cut_before set.
    const std::size_t start = std::min(hit.column > 0 ? hit.column - 1 : 0, chars);
    const std::size_t end = std::min(start + hit.len, chars);
    const std::size_t from = start > kContextBefore ? start - kContextBefore : 0;
    const std::size_t to = std::min(end + kContextAfter, chars);
    auto slice = [&](std::size_t a, std::size_t b) {
        return std::string(line.substr(starts[a], starts[b] - starts[a]));
    };
    r.cut_before = from > 0;
    r.before = slice(from, start);
    r.match = slice(start, end);
    r.after = slice(end, to);
    return r;
}

void fit_match(RowParts& parts, float room, const std::function<float(std::string_view)>& width_of) {
    const float match = width_of(parts.match);
    // The mark counts only once something is cut. With every character 1 wide, room 10, 8 before
    // and a match of 4, three are dropped: 1 + 5 + 4 fits.
    auto width = [&] { return (parts.cut_before ? width_of("\u2026") : 0.0f) + width_of(parts.before) + match; };
    while (!parts.before.empty() && width() > room) {
        std::size_t n = 1;
        while (n < parts.before.size() && (static_cast<unsigned char>(parts.before[n]) & 0xC0) == 0x80) ++n;
        parts.before.erase(0, n);
        parts.cut_before = true;
    }
}

void fit_end(RowParts& parts, float room, const std::function<float(std::string_view)>& width_of) {
    const float mark = width_of("\u2026");
    auto width = [&] {
        return (parts.cut_before ? mark : 0.0f) + width_of(parts.before) + width_of(parts.match) +
               width_of(parts.after) + (parts.cut_after ? mark : 0.0f);
    };
    if (width() <= room) return;
    // Set before the loops so that they count the mark's width too. The context before the match
    // is not touched here.
    parts.cut_after = true;
    while (!parts.after.empty() && width() > room) drop_last_char(parts.after);
    while (!parts.match.empty() && width() > room) drop_last_char(parts.match);
}

std::string row_tooltip(const notes::search::SearchHit& hit) {
    return fmt::format("{} \u2014 {}:{}", hit.path.str(), hit.line, hit.column);
}

}  // namespace velmora::app::search
