/*
 * Uploads content through one resumable session and picks up after a broken transfer from the
 * offset the session reports. start_session sends the metadata and yields the session address;
 * resumable_upload then loops, sending the content from the current offset. Answers to a transfer
 * and to a status query both go through progress_of, which gives either the finished file or the
 * next offset. That offset comes from the server's Range and never from a local count of bytes
 * sent.
 */
#include "sync/google_drive/resumable_upload.hpp"

#include <fmt/format.h>

namespace velmora::sync::google_drive::files {

using client::kResumeIncomplete;
using client::SessionRequest;

namespace {

DriveResult<std::string> start_session(const DriveClient& client, const std::string& method, const std::string& path,
                                       const std::string& metadata, const std::string& content_type,
                                       std::size_t length) {
    client::Query q{{"uploadType", "resumable"}, {"fields", std::string(FIELDS)}};
    std::vector<HttpHeader> headers{{"X-Upload-Content-Type", content_type},
                                    {"X-Upload-Content-Length", std::to_string(length)}};
    auto answer = client.send(method, path, q, client::RawBody{metadata, "application/json"}, headers);
    if (!answer) return std::move(answer).error();
    // The session address is the one result needed here, and every later request goes to it, so an
    // answer without it or with an empty one is an error.
    auto location = answer->header("location");
    if (!location || location->empty()) return DriveError::other("resumable upload started without a session address");
    return *location;
}

// What the session holds after a transfer: the file when it is complete,
// else the offset to go on from.
struct Progress {
    std::optional<DriveFile> file;
    std::uint64_t offset = 0;
};

DriveResult<Progress> progress_of(const HttpResponse& answer) {
    // 308 has to be handled before the body is looked at, since it describes an unfinished upload
    // and not a file.
    if (answer.status == kResumeIncomplete) {
        auto offset = resume_offset(answer.header("range"));
        if (!offset) return DriveError::other("upload session answered an unreadable Range: " +
                                              answer.header("range").value_or(""));
        return Progress{std::nullopt, *offset};
    }
    if (auto bad = DriveClient::body_failure(answer)) return *bad;
    auto file = read_drive_file(answer.body);
    if (!file) return DriveError::other("bad JSON from Drive: " + std::move(file).error().message());
    // The offset has no meaning once the file is set; the caller tests the file first.
    return Progress{std::move(*file), 0};
}

// These three kinds can leave part of the content stored in the session, so asking for its offset
// is useful. Other kinds end the upload at once.
bool worth_resuming(const DriveError& e) {
    using K = DriveError::Kind;
    return e.kind() == K::Network || e.kind() == K::Server || e.kind() == K::RateLimited;
}

}  // namespace

std::optional<std::uint64_t> resume_offset(const std::optional<std::string>& range) {
    if (!range) return 0;
    constexpr std::string_view prefix = "bytes=0-";
    // At least one and at most 18 digits may follow the prefix, so the largest value is 10^18 - 1
    // and neither the sum nor the + 1 can overflow 64 bits.
    if (range->rfind(prefix, 0) != 0 || range->size() == prefix.size() || range->size() > prefix.size() + 18)
        return std::nullopt;
    std::uint64_t last = 0;
    for (char c : std::string_view(*range).substr(prefix.size())) {
        if (c < '0' || c > '9') return std::nullopt;
        last = last * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Range names the last byte held, counted from 0: "bytes=0-399" means 400 bytes, so the next
    // one is at 400.
    return last + 1;
}

DriveResult<DriveFile> resumable_upload(const DriveClient& client, const std::string& method, const std::string& path,
                                        const std::string& metadata, const std::string& content_type,
                                        const std::string& content) {
    const std::uint64_t total = content.size();
    auto session = start_session(client, method, path, metadata, content_type, content.size());
    if (!session) return std::move(session).error();

    std::uint64_t offset = 0;
    for (std::uint32_t transfers = 1;; ++transfers) {
        // Must come before substr, which throws when the start lies beyond the end of the content.
        if (offset > total) return DriveError::other("upload session claims more bytes than were sent");
        SessionRequest put;
        put.url = *session;
        // With 1000 bytes in all and 400 held, the body is the last 600 bytes and Content-Range
        // reads "bytes 400-999/1000".
        put.body = content.substr(offset);
        // The same body must not be repeated blindly: after a failure the offset may have moved,
        // so this loop asks the session before it sends again.
        put.single_attempt = true;
        put.headers = {{"Content-Type", content_type}};
        // For empty content total - 1 would wrap to the largest 64-bit number, so no Content-Range
        // is sent.
        if (total > 0) put.headers.push_back({"Content-Range", fmt::format("bytes {}-{}/{}", offset, total - 1, total)});
        auto sent = client.send_session(put);
        if (!sent) {
            // The last permitted transfer gets no status query after it. With max_attempts 3,
            // failures 1 and 2 wait with back_off(0) and back_off(1), and failure 3 returns its
            // error.
            if (!worth_resuming(sent.error()) || transfers >= client.retry().max_attempts) return std::move(sent).error();
            client.back_off(transfers - 1);
            // Ask what arrived before the transfer broke off.
            SessionRequest ask;
            ask.url = *session;
            ask.body = std::string();
            // The star in place of a byte range, together with the empty body, makes this a
            // question about the session and not a transfer. If it fails as well, its own error
            // ends the upload.
            ask.headers = {{"Content-Range", fmt::format("bytes */{}", total)}};
            sent = client.send_session(ask);
            if (!sent) return std::move(sent).error();
        }
        auto progress = progress_of(*sent);
        if (!progress) return std::move(progress).error();
        if (progress->file) return std::move(*progress->file);
        // Replaces the old offset and is not added to it, because the session counts from the
        // start of the content.
        offset = progress->offset;
        // Reached with a readable offset but no file. This bound also ends a session that keeps
        // answering 308 without getting any further.
        if (transfers >= client.retry().max_attempts)
            return DriveError::other(fmt::format("upload incomplete after {} transfers ({} of {} bytes)", transfers,
                                                 offset, total));
    }
}

}  // namespace velmora::sync::google_drive::files
