// Reading Drive's file records and converting them to mirror rows.
#include "sync/google_drive/files.hpp"

#include "utils/utf8.hpp"
#include "utils/uuid.hpp"

namespace velmora::sync::google_drive::files {

using json_reader::Value;

namespace {

// An absent key and an explicit null both give none, because `Record::optional` treats them alike;
// a value of any other type than string still throws a `ReadFailure`.
std::optional<std::string> optional_text(const json_reader::Record& r, std::string_view key) {
    if (auto v = r.optional(key)) return v->string();
    return std::nullopt;
}

}  // namespace

// Keys read through `field` may be absent, which leaves the member's default, but an explicit null
// throws, as does a wrong type or a repeated key. Keys read through `optional` accept null as
// well.
DriveFile drive_file_from(Value value) {
    auto r = value.record("struct DriveFile");
    DriveFile f;
    if (auto v = r.field("id")) f.id = v->string();
    if (auto v = r.field("name")) f.name = v->string();
    if (auto v = r.field("mimeType")) f.mime_type = v->string();
    if (auto v = r.field("parents"))
        for (auto p : v->sequence()) f.parents.push_back(p.string());
    if (auto v = r.field("trashed")) f.trashed = v->boolean();
    f.md5_checksum = optional_text(r, "md5Checksum");
    // The size and version must arrive as JSON strings; a bare number throws here. They stay text
    // until `to_item` parses them.
    f.size = optional_text(r, "size");
    f.version = optional_text(r, "version");
    f.modified_time = optional_text(r, "modifiedTime");
    f.created_time = optional_text(r, "createdTime");
    // An empty object gives an empty map, while an absent or null one leaves `app_properties` at
    // none.
    if (auto v = r.optional("appProperties")) {
        std::map<std::string, std::string> props;
        for (auto& [k, val] : v->map()) props[k] = val.string();  // a repeated key: the later value stays
        f.app_properties = std::move(props);
    }
    return f;
}

Result<DriveFile> read_drive_file(std::string_view body) { return json_reader::read(body, drive_file_from); }

Result<FileList> read_file_list(std::string_view body) {
    return json_reader::read(body, [](Value v) {
        auto r = v.record("struct FileList");
        FileList out;
        // A missing "files" key gives an empty list, but one malformed file throws out of the
        // whole read, so no partial list is returned.
        if (auto files = r.field("files"))
            for (auto f : files->sequence()) out.files.push_back(drive_file_from(f));
        if (auto t = r.optional("nextPageToken")) out.next_page_token = t->string();
        return out;
    });
}

Result<IdList> read_id_list(std::string_view body) {
    return json_reader::read(body, [](Value v) {
        auto r = v.record("struct IdList");
        IdList out;
        // Unlike "files" above, a missing "ids" is an error.
        for (auto id : r.required("ids").sequence()) out.ids.push_back(id.string());
        return out;
    });
}

Result<About> read_about(std::string_view body) {
    return json_reader::read(body, [](Value v) {
        auto r = v.record("struct About");
        About out;
        auto user = r.required("user").record("struct AboutUser");
        if (auto e = user.field("emailAddress")) out.user.email_address = e->string();
        if (auto d = user.field("displayName")) out.user.display_name = d->string();
        return out;
    });
}

// The view points into the stored map, so it is valid only while this object lives and its
// properties stay unchanged.
std::optional<std::string_view> DriveFile::prop(std::string_view key) const {
    if (!app_properties) return std::nullopt;
    auto it = app_properties->find(std::string(key));
    if (it == app_properties->end()) return std::nullopt;
    return std::string_view(it->second);
}

// Accepts one optional sign followed by decimal digits only; spaces, a lone sign, empty text or a
// value out of range give none.
std::optional<std::int64_t> parse_int64(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulate as a negative number so that the smallest value fits.
    std::int64_t v = 0;
    constexpr std::int64_t min = INT64_MIN;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        int digit = c - '0';
        // Division truncates toward zero, which makes this bound exact: with v at
        // -922337203685477580, a digit 8 passes and reaches the minimum, while a digit 9 is
        // refused before the multiplication can overflow.
        if (v < (min + digit) / 10) return std::nullopt;
        v = v * 10 - digit;
    }
    if (!negative) {
        // Unsigned text 9223372036854775808 reaches the minimum, which has no positive
        // counterpart, so negating it would overflow.
        if (v == min) return std::nullopt;
        return -v;
    }
    return v;
}

database::RemoteItem DriveFile::to_item() const {
    database::RemoteItem item;
    item.id = id;
    item.name = name;
    item.mime = mime_type;
    item.is_folder = mime_type == FOLDER_MIME;
    // Only the first parent is kept; with no parents, `parent_id` keeps its default.
    if (!parents.empty()) item.parent_id = parents.front();
    item.md5 = md5_checksum;
    if (size) item.size = parse_int64(*size);
    if (version) item.version = parse_int64(*version);
    item.modified = modified_time;
    item.trashed = trashed;
    if (auto uid = prop("velmUid")) item.app_uid = std::string(*uid);
    if (auto device = prop("velmDevice")) item.device = std::string(*device);
    return item;
}

std::string upload_mime_type(std::string_view content) {
    if (!utils::is_valid_utf8(content)) return "application/octet-stream";
    // A NUL byte is valid UTF-8, so it needs its own test. Only the first 8192 bytes are searched;
    // a later NUL still gives text/plain.
    if (content.substr(0, 8192).find('\0') != std::string_view::npos) return "application/octet-stream";
    return "text/plain";
}

std::string escape_query_text(std::string_view text) {
    std::string doubled;
    for (char c : text) {
        if (c == '\\') doubled += '\\';
        doubled += c;
    }
    std::string out;
    for (char c : doubled) {
        if (c == '\'') out += '\\';
        out += c;
    }
    return out;
}

std::string in_parents_term(std::string_view id) { return "'" + escape_query_text(id) + "' in parents"; }

// Draws a new boundary until one does not occur in the content, since a match inside would end
// that part early.
std::string new_boundary(std::string_view content) {
    while (true) {
        std::string boundary = "velmora_" + utils::new_uuid_simple();
        if (content.find(boundary) == std::string_view::npos) return boundary;
    }
}

std::string device_property_value(std::string_view label) {
    // The limit covers key and value together, so the key's length is taken off first.
    const std::size_t room = APP_PROPERTY_MAX_BYTES - DEVICE_PROPERTY.size();
    if (label.size() <= room) return std::string(label);
    return std::string(label.substr(0, utils::utf8_floor_boundary(label, room)));
}

// Two parts, JSON metadata then the content byte for byte. The boundary must not occur in either;
// `new_boundary` checks the content.
std::string multipart_body(std::string_view metadata, std::string_view content_type, std::string_view content,
                           std::string_view boundary_text) {
    const std::string boundary(boundary_text);
    std::string body;
    body.reserve(content.size() + 512);
    body += "--" + boundary + "\r\n";
    body += "Content-Type: application/json; charset=UTF-8\r\n\r\n";
    body += metadata;
    body += "\r\n--" + boundary + "\r\n";
    body += "Content-Type: ";
    body += content_type;
    body += "\r\n\r\n";
    body += content;
    // The line break before a delimiter belongs to the delimiter, so it adds nothing to the
    // content; the trailing dashes mark the last part.
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

// The accepted characters need no percent-encoding in a URL; slashes, dots, quotes and an empty id
// are refused.
bool is_safe_id(std::string_view id) {
    if (id.empty()) return false;
    for (char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace velmora::sync::google_drive::files
