// Drive file records and every file operation the sync makes: listing,
// reading, the app folder, id generation, creating folders and files,
// content updates, moves and renames, trashing, downloads and the walk of
// the app folder's tree. Each operation is one request shape (or a paged
// series of them) through DriveClient::send, so retries, token handling
// and status mapping happen inside every single request.
//
// Drive ids are placed in request paths only when they consist of ASCII
// letters, digits, "-" and "_"; any other id is refused before a request
// is made (DriveError::Other "invalid Drive file id").
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sync/database/remote_items.hpp"
#include "sync/google_drive/client.hpp"
#include "sync/google_drive/json_reader.hpp"

namespace velmora::sync::google_drive::files {

using client::DriveClient;
using client::DriveError;
using client::DriveResult;

// The field mask of every call that answers with file resources.
inline constexpr std::string_view FIELDS =
    "id,name,mimeType,parents,trashed,md5Checksum,size,version,modifiedTime,createdTime,appProperties";
inline constexpr std::string_view FOLDER_MIME = "application/vnd.google-apps.folder";
inline constexpr std::string_view APP_FOLDER_NAME = "Velmora";
// Drive limits each app property to this many bytes of key and value together.
inline constexpr std::size_t APP_PROPERTY_MAX_BYTES = 124;
inline constexpr std::string_view DEVICE_PROPERTY = "velmDevice";
// On a conflict copy's Drive file: the Drive id of the note it belongs to,
// so that every device pairs the copy with that note whatever its name.
inline constexpr std::string_view CONFLICT_OF_PROPERTY = "velmConflictOf";
inline constexpr std::string_view PAGE_SIZE = "1000";
inline constexpr std::size_t PARENT_BATCH = 40;

// One Drive file or folder as read for the mask FIELDS.
struct DriveFile {
    std::string id;
    std::string name;
    std::string mime_type;
    std::vector<std::string> parents;
    bool trashed = false;
    std::optional<std::string> md5_checksum;
    std::optional<std::string> size;     // decimal text, as Drive sends it
    std::optional<std::string> version;  // decimal text
    std::optional<std::string> modified_time;
    std::optional<std::string> created_time;
    std::optional<std::map<std::string, std::string>> app_properties;

    // The app property `key` (matched exactly); none when absent.
    std::optional<std::string_view> prop(std::string_view key) const;
    // The mirror row for this item (never fails).
    database::RemoteItem to_item() const;

    bool operator==(const DriveFile&) const = default;
};

// One page of a files listing.
struct FileList {
    std::vector<DriveFile> files;
    std::optional<std::string> next_page_token;
};

// The answer of the id generator.
struct IdList {
    std::vector<std::string> ids;
};

struct AboutUser {
    std::string email_address;
    std::string display_name;
};

// The answer of the account query.
struct About {
    AboutUser user;
};

// ---- readers: the record, or the JSON reader's message with its position

Result<DriveFile> read_drive_file(std::string_view body);
Result<FileList> read_file_list(std::string_view body);
Result<IdList> read_id_list(std::string_view body);
Result<About> read_about(std::string_view body);
// A DriveFile object inside a larger record (the change feed's "file").
DriveFile drive_file_from(json_reader::Value value);

// ---- helpers

// A signed 64-bit decimal: one optional sign, then digits only.
std::optional<std::int64_t> parse_int64(std::string_view text);
// "text/plain" when the content is valid UTF-8 with no 0 byte in its first
// 8192 bytes, else "application/octet-stream".
std::string upload_mime_type(std::string_view content);
// Text placed inside a Drive search expression: "\" doubled, then "'"
// preceded by "\".
std::string escape_query_text(std::string_view text);
// "'{id}' in parents" with the id escaped.
std::string in_parents_term(std::string_view id);
// A fresh random multipart boundary that occurs nowhere in `content`.
std::string new_boundary(std::string_view content);
// The multipart/related upload body: the metadata (compact JSON text), then
// the content with its type, between `boundary` delimiters.
std::string multipart_body(std::string_view metadata, std::string_view content_type, std::string_view content,
                           std::string_view boundary);
// The device label as sent in "velmDevice": cut at a character boundary so
// that key and value fit Drive's limit of one app property.
std::string device_property_value(std::string_view label);
// Whether an id may be placed in a request path.
bool is_safe_id(std::string_view id);

// ---- operations

// Every item of every page for the search expression q, in answer order.
DriveResult<std::vector<DriveFile>> list_files(const DriveClient& client, const std::string& q);
DriveResult<About> about(const DriveClient& client);
DriveResult<DriveFile> get_file(const DriveClient& client, const std::string& id);
// Folders named "Velmora" directly under the Drive root, not trashed.
DriveResult<std::vector<DriveFile>> find_root_folders(const DriveClient& client);
// The app folder, marked with the app property velmRoot = "1", under an id
// from generate_ids (a repeat of a request that went through answers 409).
DriveResult<DriveFile> create_root_folder(const DriveClient& client, const std::string& id);
// `count` (limited to 1..1000) ids reserved for items the app creates.
DriveResult<IdList> generate_ids(const DriveClient& client, std::uint32_t count);
DriveResult<DriveFile> create_folder(const DriveClient& client, const std::string& id, const std::string& name,
                                     const std::string& parent_id, const std::string& uid);
// Upload of a new file; the content type is upload_mime_type of the content.
// Content up to MULTIPART_MAX_BYTES goes in one multipart request, larger
// content through a resumable session (resumable_upload.hpp).
DriveResult<DriveFile> create_file(const DriveClient& client, const std::string& id, const std::string& name,
                                   const std::string& parent_id, const std::string& content, const std::string& uid,
                                   const std::string& device);
// The same with the content type chosen by the caller; a conflict copy
// also carries the Drive id of its note (CONFLICT_OF_PROPERTY).
DriveResult<DriveFile> create_file(const DriveClient& client, const std::string& id, const std::string& name,
                                   const std::string& parent_id, const std::string& uid, const std::string& device,
                                   const std::string& content_type, const std::string& content,
                                   const std::optional<std::string>& conflict_of = std::nullopt);
// Replacement of a file's content (multipart, or a resumable session above
// MULTIPART_MAX_BYTES); sets only velmDevice and the type.
DriveResult<DriveFile> update_content(const DriveClient& client, const std::string& id, const std::string& content,
                                      const std::string& device);
// Renames (the name is always sent) and optionally moves between parents.
DriveResult<DriveFile> move_file(const DriveClient& client, const std::string& id, const std::string& new_name,
                                 const std::optional<std::string>& add_parent,
                                 const std::optional<std::string>& remove_parent);
DriveResult<DriveFile> trash_file(const DriveClient& client, const std::string& id);
// The content, refused when announced or found larger than `limit` bytes.
DriveResult<std::string> download(const DriveClient& client, const std::string& id, std::uint64_t limit);
// Every item below the root folder (breadth first, trashed ones excluded).
DriveResult<std::vector<DriveFile>> list_children(const DriveClient& client, const std::string& root_id);

}  // namespace velmora::sync::google_drive::files
