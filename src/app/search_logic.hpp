// What the search panel decides without drawing: which search a key or a
// button asks for, when the buttons are enabled, and how a hit's row is
// cut into its parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "notes/search.hpp"

namespace velmora::app::search {

enum class Requested : std::uint8_t { None, File, Folder };

// Enter in the keyword box: the folder without an open note, otherwise
// the folder with Shift held and the open note without.
Requested requested_on_enter(bool note_open, bool shift);

// Whether a requested search starts: it must be requested and the keyword
// not empty (blanks count: the keyword is searched as typed).
bool should_start(Requested requested, std::string_view keyword);

bool search_file_enabled(bool note_open, bool running);
bool search_folder_enabled(bool running);

// The characters of context shown before and after a match.
inline constexpr std::size_t kContextBefore = 24;
inline constexpr std::size_t kContextAfter = 80;

// One hit's row: the file name, "  line:column  ", then the context
// before the match (with "…" in front when more precedes it), the match
// and the context after it. Positions are cut to the stored line text.
struct RowParts {
    std::string file_name;
    std::string location;
    bool cut_before = false;
    std::string before;
    std::string match;
    std::string after;
    bool cut_after = false;  // the row ends with "…"
};

RowParts row_parts(const notes::search::SearchHit& hit);

// Shortens the context before the match from its start, marking the cut
// with "…", until "…", the context and the match fit in `room` (as
// `width_of` measures them), so that a narrow panel still shows the
// matched word. A match wider than the room keeps no context before it.
void fit_match(RowParts& parts, float room, const std::function<float(std::string_view)>& width_of);

// Shortens the row from its end, context after the match first, then the
// match, until it fits in `room` with "…" behind it, so that a cut row
// says it was cut; a row that fits stays whole.
void fit_end(RowParts& parts, float room, const std::function<float(std::string_view)>& width_of);

// The row's tooltip: "{path} — {line}:{column}".
std::string row_tooltip(const notes::search::SearchHit& hit);

}  // namespace velmora::app::search
