/*
 * Reads Drive's change feed by following page tokens. start_page_token supplies a first position;
 * read_changes then fetches page after page through changes_page, hands each page's entries to its
 * callback and returns the position for the next read, while list_changes is the same walk with
 * the entries collected. The two JSON readers turn answer bodies into structs and are handed to
 * send_json. The returned position lies after the changes just read: storing it without having
 * handled them would skip them.
 */
#include "sync/google_drive/changes.hpp"

namespace velmora::sync::google_drive::changes {

using client::DriveError;
using json_reader::Value;

Result<StartToken> read_start_token(std::string_view body) {
    return json_reader::read(body, [](Value v) {
        return StartToken{v.record("struct StartToken").required("startPageToken").string()};
    });
}

Result<ChangePage> read_change_page(std::string_view body) {
    return json_reader::read(body, [](Value v) {
        auto r = v.record("struct ChangePage");
        ChangePage page;
        // A page without "changes" is an empty page, and an entry without "fileId" or "removed"
        // keeps the defaults, an empty id and false.
        if (auto list = r.field("changes")) {
            for (auto item : list->sequence()) {
                auto c = item.record("struct Change");
                Change change;
                if (auto id = c.field("fileId")) change.file_id = id->string();
                if (auto removed = c.field("removed")) change.removed = removed->boolean();
                if (auto file = c.optional("file")) change.file = files::drive_file_from(*file);
                page.changes.push_back(std::move(change));
            }
        }
        if (auto t = r.optional("nextPageToken")) page.next_page_token = t->string();
        if (auto t = r.optional("newStartPageToken")) page.new_start_page_token = t->string();
        return page;
    });
}

DriveResult<std::string> start_page_token(const DriveClient& client) {
    auto token = client.send_json<StartToken>("GET", "/drive/v3/changes/startPageToken", {}, {}, read_start_token);
    if (!token) return std::move(token).error();
    return std::move(token->start_page_token);
}

DriveResult<ChangePage> changes_page(const DriveClient& client, const std::string& page_token) {
    // Drive returns only the fields named in "fields", so a member newly read in read_change_page
    // has to be added here too.
    client::Query q{{"pageToken", page_token},
                    {"pageSize", std::string(files::PAGE_SIZE)},
                    {"includeRemoved", "true"},
                    {"spaces", "drive"},
                    {"fields", "nextPageToken,newStartPageToken,changes(fileId,removed,file(" +
                                   std::string(files::FIELDS) + "))"}};
    auto page = client.send_json<ChangePage>("GET", "/drive/v3/changes", q, {}, read_change_page);
    // Drive refuses a token it no longer honours with a bare 400 ("Invalid
    // Value"); every other parameter here is fixed, so any 400 means the
    // token, and the caller starts again from a full listing.
    if (!page && page.error().kind() == DriveError::Kind::Api && page.error().status() == 400)
        return DriveError::page_token_expired();
    return page;
}

DriveResult<ChangeSet> list_changes(const DriveClient& client, const std::string& page_token) {
    ChangeSet set;
    // On an error the entries collected so far are dropped with set; the caller gets the error
    // alone.
    auto token = read_changes(client, page_token, [&](std::vector<Change>&& page) {
        for (auto& c : page) set.changes.push_back(std::move(c));
    });
    if (!token) return std::move(token).error();
    set.new_start_page_token = std::move(*token);
    return set;
}

DriveResult<std::string> read_changes(const DriveClient& client, const std::string& page_token,
                                      const std::function<void(std::vector<Change>&&)>& take) {
    std::string token = page_token;
    while (true) {
        auto page = changes_page(client, token);
        if (!page) return std::move(page).error();
        // Handed over before the tokens are looked at, so take has also seen the last page when
        // that page turns out to lack its start token.
        take(std::move(page->changes));
        // A next page token wins over a new start token: the feed counts as finished at the first
        // page without one.
        if (page->next_page_token) {
            token = std::move(*page->next_page_token);
            continue;
        }
        if (!page->new_start_page_token) return DriveError::other("changes.list without newStartPageToken");
        return std::move(*page->new_start_page_token);
    }
}

}  // namespace velmora::sync::google_drive::changes
