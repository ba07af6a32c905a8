// The text a manual merge starts from: the two versions of a note laid
// over each other line by line, with every differing run shown as a
// "<<<<<<< / ======= / >>>>>>>" block.
#pragma once

#include <string>
#include <string_view>

namespace velmora::sync::conflict {

// Lines are split after each "\n" (a "\r\n" line differs from the same
// line ending in "\n"). Equal runs are copied unchanged; each change hunk
// becomes a block holding the first text's lines, then the second's, each
// side completed with "\n" when its last line lacks one. Marker lines
// always end in "\n".
std::string merge_template(std::string_view first, std::string_view second,
                           std::string_view first_label, std::string_view second_label);

}  // namespace velmora::sync::conflict
