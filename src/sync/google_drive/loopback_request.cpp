/*
 * Gathers a connection's bytes into one capped buffer and, on request, parses the query out of its
 * first line. The caller feeds pieces until the progress leaves NeedMore, which is final. The
 * query is computed afresh from the buffer at each call, so it can also be read from an unfinished
 * header.
 */
#include "sync/google_drive/loopback_request.hpp"

#include <glib.h>

#include "utils/form_urlencoded.hpp"

namespace velmora::sync::google_drive::auth {
namespace {

// Whether the header's empty line is in the text; `from` is where new
// bytes begin (the line may have started just before them).
bool header_ended(std::string_view text, std::size_t from) {
    // Backs up three bytes because the longest ending has four: with 10 bytes held before, the
    // search starts at 7 and finds an ending split as "\r\n\r" and "\n".
    const std::size_t start = from < 3 ? 0 : from - 3;
    const std::string_view tail = text.substr(start);
    return tail.find("\r\n\r\n") != std::string_view::npos || tail.find("\n\n") != std::string_view::npos;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// The second white-space-separated word of the request line.
std::string_view target_of(std::string_view request) {
    std::string_view line = request.substr(0, request.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t i = 0;
    while (i < line.size() && is_space(line[i])) ++i;
    while (i < line.size() && !is_space(line[i])) ++i;
    while (i < line.size() && is_space(line[i])) ++i;
    std::size_t end = i;
    while (end < line.size() && !is_space(line[end])) ++end;
    // Empty when the line has fewer than two words; the view points into the request's own bytes.
    return line.substr(i, end - i);
}

std::string valid_utf8(const std::string& text) {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    // GLib returns a newly allocated string, so it is copied before being freed.
    std::string out(valid);
    g_free(valid);
    return out;
}

}  // namespace

LoopbackRequest::Progress LoopbackRequest::take(std::string_view piece) {
    if (progress_ != Progress::NeedMore) return progress_;
    if (piece.empty()) return progress_ = Progress::Complete;
    // Only the part that still fits under the cap is kept.
    const std::size_t before = received_.size();
    // Never zero or wrapped: NeedMore means the buffer is still below the cap.
    const std::size_t room = kRequestHeaderCap - before;
    received_.append(piece.substr(0, room));
    if (header_ended(received_, before)) return progress_ = Progress::Complete;
    // Tested after the header's end, so a header that ends exactly at the cap is Complete. With
    // 536 bytes of room, a 536-byte piece without the end is TooLarge.
    if (piece.size() >= room) return progress_ = Progress::TooLarge;
    return progress_;
}

bool LoopbackRequest::has_request_line() const { return received_.find('\n') != std::string::npos; }

std::map<std::string, std::string> LoopbackRequest::query() const {
    const std::string_view target = target_of(received_);
    std::map<std::string, std::string> query;
    const std::size_t q = target.find('?');
    if (q == std::string_view::npos) return query;
    std::string_view text = target.substr(q + 1);
    // Drops a fragment: "/?code=a#x" leaves "code=a".
    text = text.substr(0, text.find('#'));
    for (auto& [name, value] : utils::form_parse(text)) query[valid_utf8(name)] = valid_utf8(value);
    return query;
}

}  // namespace velmora::sync::google_drive::auth
