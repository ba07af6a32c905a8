// The note editor's text helpers that need no window: character indexes
// to bytes, the search-term highlight runs, the caret's line and column.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::ui::editor {

// Byte offset of the character with index `n`; the text length when the
// index is at or past the end.
std::size_t byte_index(std::string_view text, std::size_t n);

// Texts of this many bytes or more get no highlighting.
inline constexpr std::size_t kHighlightLimitBytes = 4'194'304;
// At most this many occurrences are highlighted.
inline constexpr std::size_t kMostHighlights = 5001;

// The byte ranges of the non-overlapping occurrences of `term` in `text`,
// scanned from the start; with `ignore_case` both are folded one
// character to one character (A-Z, and from U+00C0 up every character
// whose lower-case form is one character). Empty for an empty term or a
// text of 4 MiB or more; at most 5001 ranges.
std::vector<std::pair<std::size_t, std::size_t>> highlight_ranges(std::string_view text, std::string_view term,
                                                                  bool ignore_case);

// 1-based line and column of the character with index `caret`.
std::pair<std::size_t, std::size_t> caret_line_col(std::string_view text, std::size_t caret);

}  // namespace velmora::ui::editor
