// Drive error kinds: their stable tags and English display texts.
#include <gtest/gtest.h>

#include "sync/google_drive/drive_error.hpp"

namespace velmora::sync::google_drive::client {
namespace {

TEST(DriveErrorDisplay, TagsAndTexts) {
    // The tags are spelled out as numbers, so reordering the error kinds fails here even if the
    // texts stay the same.
    struct Row {
        DriveError error;
        std::uint16_t tag;
        const char* text;
    } rows[] = {
        {DriveError::network("timed out"), 0, "network unavailable: timed out"},
        {DriveError::auth("invalid_grant: "), 1, "authentication required: invalid_grant: "},
        {DriveError::rate_limited("slow"), 2, "rate limited by Google Drive: slow"},
        {DriveError::server(503, "backend"), 3, "Google Drive server error 503: backend"},
        {DriveError::not_found(), 4, "not found"},
        {DriveError::already_exists(), 5, "already exists"},
        {DriveError::forbidden("no"), 6, "forbidden: no"},
        {DriveError::page_token_expired(), 7, "change token expired"},
        {DriveError::api(418, ""), 8, "Google Drive API error 418: "},
        {DriveError::other("file too large"), 9, "file too large"},
    };
    // The detail is appended even when empty, which leaves "error 418: " with its trailing space.
    // The last row shows that other() displays its text without a prefix.
    for (const auto& r : rows) {
        EXPECT_EQ(r.error.tag(), r.tag);
        EXPECT_EQ(r.error.display(), r.text);
    }
    EXPECT_EQ(DriveError::server(503, "x").status(), 503);
    // Kind and text agree here, so equality has to take the status into account.
    EXPECT_NE(DriveError::server(503, "x"), DriveError::server(502, "x"));
}

}  // namespace
}  // namespace velmora::sync::google_drive::client
