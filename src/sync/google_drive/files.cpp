// The Drive file operations: one request shape each, through DriveClient.
#include "sync/google_drive/files.hpp"

#include <fmt/format.h>

#include "sync/google_drive/json_text.hpp"
#include "sync/google_drive/resumable_upload.hpp"

namespace velmora::sync::google_drive::files {

using client::Query;
using client::RawBody;
using nlohmann::json;

namespace {

// Requests that carry only metadata, and downloads, use the first path; requests that carry
// content use the second.
const std::string kFiles = "/drive/v3/files";
const std::string kUpload = "/upload/drive/v3/files";

DriveError bad_id() { return DriveError::other("invalid Drive file id"); }

std::string fields() { return std::string(FIELDS); }

std::string multipart_type(const std::string& boundary) { return "multipart/related; boundary=" + boundary; }

// The answer is parsed as a file record, so callers pass the field mask in `query` to get the
// fields that read_drive_file looks for.
DriveResult<DriveFile> send_file(const DriveClient& client, const std::string& method, const std::string& path,
                                 const Query& query, const client::Body& body) {
    return client.send_json<DriveFile>(method, path, query, body, read_drive_file);
}

// `metadata` is the file's description as compact JSON text.
DriveResult<DriveFile> upload(const DriveClient& client, const std::string& method, const std::string& path,
                              const std::string& metadata, const std::string& content_type,
                              const std::string& content) {
    // Content of exactly MULTIPART_MAX_BYTES still goes out in one multipart request; one byte
    // more switches to the resumable session.
    if (content.size() > MULTIPART_MAX_BYTES)
        return resumable_upload(client, method, path, metadata, content_type, content);
    Query q{{"uploadType", "multipart"}, {"fields", fields()}};
    // A boundary of its own for every body: a fixed one would cut short a
    // note that happens to contain it.
    const std::string boundary = new_boundary(content);
    // The delimiters in the body and the boundary named in the content type must be the same
    // string, or the server cannot split the parts.
    RawBody body{multipart_body(metadata, content_type, content, boundary), multipart_type(boundary)};
    return send_file(client, method, path, q, body);
}

}  // namespace

// Collects pages until one arrives without a next token. An error on a later page drops the items
// already gathered, so the caller gets the whole listing or an error, never a part of it.
DriveResult<std::vector<DriveFile>> list_files(const DriveClient& client, const std::string& q) {
    std::vector<DriveFile> all;
    std::optional<std::string> token;
    while (true) {
        Query query{{"q", q},
                    {"fields", "nextPageToken,files(" + fields() + ")"},
                    {"pageSize", std::string(PAGE_SIZE)},
                    {"spaces", "drive"}};
        // The first request has no token; each later one repeats the same search with the token of
        // the page before it.
        if (token) query.emplace_back("pageToken", *token);
        auto page = client.send_json<FileList>("GET", kFiles, query, {}, read_file_list);
        if (!page) return std::move(page).error();
        for (auto& f : page->files) all.push_back(std::move(f));
        // The token alone decides the end: an empty page that still has a token does not stop the
        // loop.
        if (!page->next_page_token) return all;
        token = std::move(page->next_page_token);
    }
}

DriveResult<About> about(const DriveClient& client) {
    return client.send_json<About>("GET", "/drive/v3/about", {{"fields", "user(emailAddress,displayName)"}}, {},
                                   read_about);
}

DriveResult<DriveFile> get_file(const DriveClient& client, const std::string& id) {
    if (!is_safe_id(id)) return bad_id();
    return send_file(client, "GET", kFiles + "/" + id, {{"fields", fields()}}, {});
}

// Drive allows several folders with the same name, so the caller must be ready for none, one or
// more results.
DriveResult<std::vector<DriveFile>> find_root_folders(const DriveClient& client) {
    std::string q = fmt::format("name = '{}' and mimeType = '{}' and 'root' in parents and trashed = false",
                                escape_query_text(APP_FOLDER_NAME), escape_query_text(FOLDER_MIME));
    return list_files(client, q);
}

DriveResult<DriveFile> create_root_folder(const DriveClient& client, const std::string& id) {
    // The id travels in the body and not in the path, so is_safe_id is not needed here. "root" is
    // Drive's alias for the top folder of the user's Drive.
    json body = {{"appProperties", {{"velmRoot", "1"}}},
                 {"id", id},
                 {"mimeType", FOLDER_MIME},
                 {"name", APP_FOLDER_NAME},
                 {"parents", json::array({"root"})}};
    return send_file(client, "POST", kFiles, {{"fields", fields()}}, body);
}

DriveResult<IdList> generate_ids(const DriveClient& client, std::uint32_t count) {
    // A count of 0 asks for 1 id and 5000 asks for 1000, so a caller that needs more than 1000
    // must call again.
    std::uint32_t n = std::clamp<std::uint32_t>(count, 1, 1000);
    Query q{{"count", std::to_string(n)}, {"space", "drive"}, {"type", "files"}};
    return client.send_json<IdList>("GET", kFiles + "/generateIds", q, {}, read_id_list);
}

DriveResult<DriveFile> create_folder(const DriveClient& client, const std::string& id, const std::string& name,
                                     const std::string& parent_id, const std::string& uid) {
    json body = {{"appProperties", {{"velmUid", uid}}},
                 {"id", id},
                 {"mimeType", FOLDER_MIME},
                 {"name", name},
                 {"parents", json::array({parent_id})}};
    return send_file(client, "POST", kFiles, {{"fields", fields()}}, body);
}

DriveResult<DriveFile> create_file(const DriveClient& client, const std::string& id, const std::string& name,
                                   const std::string& parent_id, const std::string& content, const std::string& uid,
                                   const std::string& device) {
    // The two overloads take `content`, `uid` and `device` in different orders. As these are all
    // strings, a mix-up would compile; the added content type argument is what selects the longer
    // overload.
    return create_file(client, id, name, parent_id, uid, device, upload_mime_type(content), content);
}

DriveResult<DriveFile> create_file(const DriveClient& client, const std::string& id, const std::string& name,
                                   const std::string& parent_id, const std::string& uid, const std::string& device,
                                   const std::string& content_type, const std::string& content,
                                   const std::optional<std::string>& conflict_of) {
    // Written as text, keys in byte order, as compact_json would write
    // the same object.
    json_text::ObjectWriter metadata;
    // The order of the calls gives the order of the keys: appProperties, id, mimeType, name,
    // parents, and inside the first velmConflictOf, velmDevice, velmUid. A new key has to be put
    // in at its place in byte order.
    metadata.begin_object("appProperties");
    if (conflict_of) metadata.string(CONFLICT_OF_PROPERTY, *conflict_of);
    metadata.string(DEVICE_PROPERTY, device_property_value(device)).string("velmUid", uid).end_object();
    metadata.string("id", id).string("mimeType", content_type).string("name", name);
    metadata.one_string_array("parents", parent_id);
    return upload(client, "POST", kUpload, std::move(metadata).take(), content_type, content);
}

DriveResult<DriveFile> update_content(const DriveClient& client, const std::string& id, const std::string& content,
                                      const std::string& device) {
    if (!is_safe_id(id)) return bad_id();
    // The type is worked out again from the new content, so a file that was text and now holds a 0
    // byte near its start changes its MIME type with this update.
    std::string type = upload_mime_type(content);
    json metadata = {{"appProperties", {{std::string(DEVICE_PROPERTY), device_property_value(device)}}}, {"mimeType", type}};
    return upload(client, "PATCH", kUpload + "/" + id, client::compact_json(metadata), type, content);
}

// Parents change through query parameters while the name goes in the body, so a move and a rename
// happen in one request. With neither parent given it is a plain rename.
DriveResult<DriveFile> move_file(const DriveClient& client, const std::string& id, const std::string& new_name,
                                 const std::optional<std::string>& add_parent,
                                 const std::optional<std::string>& remove_parent) {
    if (!is_safe_id(id)) return bad_id();
    Query q{{"fields", fields()}};
    if (add_parent) q.emplace_back("addParents", *add_parent);
    if (remove_parent) q.emplace_back("removeParents", *remove_parent);
    return send_file(client, "PATCH", kFiles + "/" + id, q, json{{"name", new_name}});
}

// Only sets the trashed flag and does not delete the item; searches with "trashed = false" then
// leave it out.
DriveResult<DriveFile> trash_file(const DriveClient& client, const std::string& id) {
    if (!is_safe_id(id)) return bad_id();
    return send_file(client, "PATCH", kFiles + "/" + id, {{"fields", fields()}}, json{{"trashed", true}});
}

DriveResult<std::string> download(const DriveClient& client, const std::string& id, std::uint64_t limit) {
    if (!is_safe_id(id)) return bad_id();
    // "alt=media" asks for the content instead of the metadata record. The limit also goes to
    // `send`, which stops it from reading an oversized body in full.
    auto answer = client.send("GET", kFiles + "/" + id, {{"alt", "media"}}, {}, client::ReadLimit{limit});
    if (!answer) return std::move(answer).error();
    // The announced length is checked first because it lets the message give the size: with a
    // limit of 1000, an announced 1500 is refused as "file too large (1500 bytes)", while exactly
    // 1000 passes. The next check covers answers whose size shows only while reading.
    if (answer->content_length && *answer->content_length > limit)
        return DriveError::other(fmt::format("file too large ({} bytes)", *answer->content_length));
    if (answer->too_large) return DriveError::other("file too large");
    if (answer->body_error) return DriveError::network(*answer->body_error);
    return std::move(answer->body);
}

// Walks the tree one level at a time: `level` holds the folder ids to query and `next` collects
// the folders found below them. The root itself is not in the result, and one failed listing fails
// the whole walk.
DriveResult<std::vector<DriveFile>> list_children(const DriveClient& client, const std::string& root_id) {
    std::vector<DriveFile> result;
    std::vector<std::string> level{root_id};
    while (!level.empty()) {
        std::vector<std::string> next;
        // Up to PARENT_BATCH parents share one search, which saves requests. With 100 folders and
        // a batch of 40, the starts are 0, 40 and 80, giving searches over 40, 40 and 20 parents.
        for (std::size_t start = 0; start < level.size(); start += PARENT_BATCH) {
            std::string terms;
            for (std::size_t i = start; i < std::min(level.size(), start + PARENT_BATCH); ++i) {
                if (!terms.empty()) terms += " or ";
                terms += in_parents_term(level[i]);
            }
            // The parentheses make the trashed condition apply to the whole group of parents and
            // not just to the last one.
            auto items = list_files(client, "(" + terms + ") and trashed = false");
            if (!items) return std::move(items).error();
            for (auto& item : *items) {
                // The id must be copied before the next statement moves the item away.
                if (item.mime_type == FOLDER_MIME) next.push_back(item.id);
                result.push_back(std::move(item));
            }
        }
        // The walk ends after a level that contains no folders, because `next` is then empty.
        level = std::move(next);
    }
    return result;
}

}  // namespace velmora::sync::google_drive::files
