/*
 * Decides from decoded text whether a note can be merged, and turns the merged text back into
 * bytes in the note's own style. Line ends and byte-order mark are both taken from the note's
 * present bytes, not from the merge.
 */
#include "sync/conflict/note_bytes.hpp"

#include "notes/storage.hpp"

namespace velmora::sync::conflict {

namespace {

// At least one line end, and every "\n" preceded by "\r".
bool uses_crlf(std::string_view text) {
    bool any = false;
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
        if (at == 0 || text[at - 1] != '\r') return false;
        any = true;
    }
    return any;
}

// Adds "\r" only where it is lacking, so "a\nb\r\n" becomes "a\r\nb\r\n" and existing pairs are
// not doubled.
std::string with_crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

bool is_mergeable_text(std::string_view bytes) {
    return bytes.find('\0') == std::string_view::npos && !notes::storage::decode_text(bytes).lossy;
}

std::string merged_note_bytes(std::string_view merged, std::string_view note_bytes) {
    const auto note = notes::storage::decode_text(note_bytes);
    // A single bare "\n" in the note is enough to leave the merged text as it is.
    const std::string text = uses_crlf(note.text) ? with_crlf(merged) : std::string(merged);
    return notes::storage::encode_text(text, note.had_bom);
}

}  // namespace velmora::sync::conflict
