// The bytes of the two versions of a note in conflict: whether a manual
// merge can work on them, and the note's bytes after a merge.
#pragma once

#include <string>
#include <string_view>

namespace velmora::sync::conflict {

// Text a merge can work on: valid UTF-8 after an optional byte-order mark,
// without NUL bytes. Anything else (Big5, Latin-1, images) would come back
// with replacement characters.
bool is_mergeable_text(std::string_view bytes);

// The merged text as the note's new bytes: the note's byte-order mark is
// kept, and when the note's lines all end in "\r\n", every line of the
// merge ends so too (lines typed in the merge editor end in "\n" only).
std::string merged_note_bytes(std::string_view merged, std::string_view note_bytes);

}  // namespace velmora::sync::conflict
