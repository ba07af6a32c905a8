// Uploads through a resumable session, for content too large for one
// multipart request.
//
// The session starts with the metadata alone (POST for a new file, PATCH
// for new content of an existing one, "uploadType=resumable"); Drive
// answers with the session's address in Location. The content then goes
// in one PUT. When that transfer fails on the way (a dropped connection,
// a server error, rate limiting) nothing is sent again whole: a PUT with
// "Content-Range: bytes */N" asks the session what it holds, Drive answers
// 308 Resume Incomplete with the Range it has (or the finished file), and
// the rest follows from that offset. At most the retry policy's
// max_attempts transfers are made, with its back-off between them.
#pragma once

#include <cstddef>
#include <string>

#include "sync/google_drive/files.hpp"

namespace velmora::sync::google_drive::files {

// Drive takes file content of at most this many bytes in one multipart
// request; anything larger goes through a resumable session.
inline constexpr std::size_t MULTIPART_MAX_BYTES = 5'000'000;

// The whole upload: the session started by `method` on `path` (the upload
// path of a new file, or of the file whose content is replaced) with the
// metadata (compact JSON text), then the content; the file's description
// as Drive answers at the end.
DriveResult<DriveFile> resumable_upload(const DriveClient& client, const std::string& method, const std::string& path,
                                        const std::string& metadata, const std::string& content_type,
                                        const std::string& content);

// The offset after the last byte that a 308 answer's Range header
// ("bytes=0-K") says the session holds: K + 1, or 0 without a Range.
// None when the header is there but not of that form.
std::optional<std::uint64_t> resume_offset(const std::optional<std::string>& range);

}  // namespace velmora::sync::google_drive::files
