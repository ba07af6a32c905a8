// What the search panel decides without drawing: which search a key or a
// button asks for, when the buttons are enabled, and how a hit's row is
// cut into its parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "notes/search.hpp"

namespace velmora::ui::search {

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
};

RowParts row_parts(const notes::search::SearchHit& hit);

// The row's tooltip: "{path} — {line}:{column}".
std::string row_tooltip(const notes::search::SearchHit& hit);

}  // namespace velmora::ui::search
