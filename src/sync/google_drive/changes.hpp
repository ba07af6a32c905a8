// The Drive change feed: the start position, one page, and the whole feed
// from a stored position to the next start position.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/google_drive/client.hpp"
#include "sync/google_drive/files.hpp"

namespace velmora::sync::google_drive::changes {

using client::DriveClient;
using client::DriveResult;

// One entry of the feed.
struct Change {
    std::string file_id;
    bool removed = false;
    std::optional<files::DriveFile> file;  // the item's current description
};

struct StartToken {
    std::string start_page_token;
};

// One page of the feed.
struct ChangePage {
    std::vector<Change> changes;
    std::optional<std::string> next_page_token;
    std::optional<std::string> new_start_page_token;  // on the last page
};

// The whole feed from a position.
struct ChangeSet {
    std::vector<Change> changes;
    std::string new_start_page_token;
};

Result<StartToken> read_start_token(std::string_view body);
Result<ChangePage> read_change_page(std::string_view body);

// The position from which later reads start.
DriveResult<std::string> start_page_token(const DriveClient& client);
// One page from `page_token`. A token Drive no longer honours (410, or any
// 400 answer, whatever its wording) is DriveError::PageTokenExpired.
DriveResult<ChangePage> changes_page(const DriveClient& client, const std::string& page_token);
// Every change from the stored token on, and the token for the next read.
// A last page without "newStartPageToken" is DriveError::Other
// "changes.list without newStartPageToken".
DriveResult<ChangeSet> list_changes(const DriveClient& client, const std::string& page_token);
// The same feed page by page: each page's changes, in order, are handed to
// `take` as the page arrives (none are kept here); returns the token for
// the next read. On an error, `take` has seen the pages before it.
DriveResult<std::string> read_changes(const DriveClient& client, const std::string& page_token,
                                      const std::function<void(std::vector<Change>&&)>& take);

}  // namespace velmora::sync::google_drive::changes
