// The Drive v3 side of the emulator: files, uploads, about and changes.
#include <algorithm>
#include <ctime>

#include "support/drive_emulator/drive_query.hpp"
#include "support/drive_emulator/emulator_impl.hpp"
#include "support/drive_emulator/field_mask.hpp"

namespace velmora::testing {

using nlohmann::json;

namespace {

constexpr const char* kFilesPath = "/drive/v3/files";
constexpr const char* kUploadPath = "/upload/drive/v3/files";

// Also the answer for an item that exists but that the request's token may not see, so a client
// cannot tell a hidden item from an absent one.
Answer not_found(const std::string& id) {
    Answer a = Answer::error(404, "File not found: " + id + ".", "notFound");
    return a;
}

Answer invalid(const std::string& message, const std::string& reason = "invalid") {
    return Answer::error(400, message, reason);
}

// How Drive refuses a change token it no longer knows: a plain "Invalid
// Value" that names the parameter only in its error item.
Answer rejected_page_token() {
    json item = {{"domain", "global"},
                 {"reason", "invalid"},
                 {"message", "Invalid Value"},
                 {"locationType", "parameter"},
                 {"location", "pageToken"}};
    Answer a;
    a.status = 400;
    // json::array keeps the single item a list, as clients expect of "errors"; bare braces around
    // one json value may be taken as a plain copy of it.
    a.body = json{{"error", {{"code", 400}, {"message", "Invalid Value"}, {"errors", json::array({item})}}}}.dump();
    return a;
}

// Applies the "fields" parameter, or Google's default selection when absent.
std::optional<json> project(const Call& call, const json& full, const std::string& default_mask) {
    // The default mask applies only when "fields" is absent; a value that is present is used even
    // if it is empty. A mask that does not parse gives none, which the callers turn into a 400.
    auto mask = FieldMask::parse(call.param("fields").value_or(default_mask));
    if (!mask) return std::nullopt;
    return mask->apply(full);
}

// Ids here are cut from the request path, so the rest may still hold a slash or other characters;
// those are refused before they count as an item. The unsigned char parameter matters because
// isalnum is undefined for negative values.
bool valid_id(const std::string& id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_';
    });
}

// Empty pieces are skipped, so "a,,b" gives "a" and "b", and "" gives an empty list. At the last
// piece c becomes s.size(), which moves start one past the end and finishes the loop.
std::vector<std::string> split_commas(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= s.size()) {
        auto c = s.find(',', start);
        if (c == std::string::npos) c = s.size();
        if (c > start) out.push_back(s.substr(start, c - start));
        start = c + 1;
    }
    return out;
}

// The common shape of an upload with content. Media uploads and finished resumable sessions are
// put into it as well, so that create() handles them all alike.
struct Multipart {
    json metadata;
    std::string content_type;
    std::string content;
};

// The two parts of a multipart/related upload body; none when malformed.
std::optional<Multipart> parse_multipart(const httplib::Request& req) {
    std::string ct = req.get_header_value("Content-Type");
    if (ct.rfind("multipart/related", 0) != 0) return std::nullopt;
    auto b = ct.find("boundary=");
    if (b == std::string::npos) return std::nullopt;
    std::string boundary = ct.substr(b + 9);
    // A quoted boundary is taken without its quotes: for "abc" the closing quote is at index 4, so
    // three characters are taken from index 1.
    if (!boundary.empty() && boundary.front() == '"') boundary = boundary.substr(1, boundary.find('"', 1) - 1);
    const std::string& body = req.body;
    // This has to come before the searches below, because find and rfind would take a boundary
    // inside the content for a real delimiter and cut the part in the wrong place.
    if (!boundary_only_delimits(body, boundary)) return std::nullopt;
    // The first delimiter must open the body, so it has no line break before it. In the other two
    // the leading CRLF belongs to the delimiter and not to the part, which keeps the content byte
    // for byte as sent.
    const std::string open = "--" + boundary + "\r\n";
    const std::string sep = "\r\n--" + boundary + "\r\n";
    const std::string close = "\r\n--" + boundary + "--";
    if (body.rfind(open, 0) != 0) return std::nullopt;
    auto mid = body.find(sep, open.size());
    if (mid == std::string::npos) return std::nullopt;
    auto end = body.rfind(close);
    // The closing delimiter may share the CRLF that ends the separator when the second part is
    // entirely empty. Then end is smaller than mid + sep.size(), and the length computed for that
    // part below would wrap around.
    if (end == std::string::npos || end < mid + sep.size()) return std::nullopt;
    std::string tail = body.substr(end + close.size());
    if (!tail.empty() && tail != "\r\n") return std::nullopt;

    // Splits one part at its first blank line into headers and data. The header name is searched
    // in a lower-case copy of the same length, so its offsets also fit the original, from which
    // the type is cut with its case kept. A part without a content type fails.
    auto split_part = [](const std::string& part, std::string& type, std::string& data) {
        auto hdr_end = part.find("\r\n\r\n");
        if (hdr_end == std::string::npos) return false;
        std::string headers = part.substr(0, hdr_end);
        data = part.substr(hdr_end + 4);
        const std::string key = "content-type:";
        std::string lower = headers;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        auto k = lower.find(key);
        if (k == std::string::npos) return false;
        auto eol = headers.find("\r\n", k);
        // When Content-Type is the last header no CRLF follows it, because the blank line was
        // already cut off; the value then runs to the end of the header text.
        type = headers.substr(k + key.size(), eol == std::string::npos ? std::string::npos : eol - k - key.size());
        while (!type.empty() && type.front() == ' ') type.erase(0, 1);
        return true;
    };
    Multipart m;
    std::string meta_type, meta_text;
    // The order of the parts is fixed: JSON metadata first, content second. The content's own type
    // is kept as the file's type unless the metadata names another.
    if (!split_part(body.substr(open.size(), mid - open.size()), meta_type, meta_text)) return std::nullopt;
    if (meta_type.rfind("application/json", 0) != 0) return std::nullopt;
    if (!split_part(body.substr(mid + sep.size(), end - mid - sep.size()), m.content_type, m.content))
        return std::nullopt;
    // With exceptions switched off, text that does not parse gives a discarded value. That is not
    // an object either, so one check covers broken JSON as well as arrays and plain values.
    m.metadata = json::parse(meta_text, nullptr, false);
    if (!m.metadata.is_object()) return std::nullopt;
    return m;
}

}  // namespace

// The text is in UTC with fixed field widths, so comparing two such texts as strings compares the
// times. The milliseconds are padded: 7 ms is written as ".007". gmtime_r fills a local tm,
// whereas gmtime would share one buffer between threads.
std::string DriveEmulator::Impl::now_text() const {
    auto now = std::chrono::system_clock::now();
    auto secs = std::chrono::system_clock::to_time_t(now);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}

// Used for ids the emulator assigns as well as for those handed out by generateIds, so the two
// kinds have the same form.
std::string DriveEmulator::Impl::new_id() { return "1" + random_token(32); }

// Climbs from the item through the first parent of each level until something is trashed. An item
// without a parent, or whose parent is no longer held, ends the climb as not trashed. The depth
// limit ends it even if the parents form a loop.
bool DriveEmulator::Impl::effectively_trashed(const EmuFile& f) const {
    const EmuFile* cur = &f;
    for (int depth = 0; depth < 1000; ++depth) {
        if (cur->trashed) return true;
        if (cur->parents.empty()) return false;
        auto it = items.find(cur->parents.front());
        if (it == items.end()) return false;
        cur = &it->second;
    }
    return false;
}

// Builds the full resource; project() later cuts it down to the fields asked for. Version and size
// are strings because the Drive API writes 64-bit integers that way in JSON. "trashed" includes
// the ancestors, "explicitlyTrashed" is the item's own flag.
json DriveEmulator::Impl::resource(const EmuFile& f) const {
    json r = {{"kind", "drive#file"},
              {"id", f.id},
              {"name", f.name},
              {"mimeType", f.mime_type},
              {"parents", f.parents},
              {"trashed", effectively_trashed(f)},
              {"explicitlyTrashed", f.trashed},
              {"version", std::to_string(f.version)},
              {"createdTime", f.created_time},
              {"modifiedTime", f.modified_time}};
    // Folders and Google's own document types share this prefix and have no binary content, so
    // their resource carries neither checksum nor size.
    if (f.mime_type.rfind("application/vnd.google-apps.", 0) != 0) {
        r["md5Checksum"] = f.md5();
        r["size"] = std::to_string(f.content.size());
    }
    if (!f.app_properties.empty()) r["appProperties"] = f.app_properties;
    return r;
}

void DriveEmulator::Impl::record_change(const std::string& id, bool removed) {
    changes.push_back({next_seq++, id, removed, now_text()});
}

// A change for the item and for everything below it (trashing a folder
// changes what its descendants report).
void DriveEmulator::Impl::record_subtree_change(const std::string& id) {
    // Works through a list of ids still to visit instead of recursing, starting with the item
    // itself. Children are found by scanning all items for their first parent. The order list
    // keeps the ids of erased items, so each id is looked up before use.
    std::vector<std::string> todo{id};
    while (!todo.empty()) {
        std::string cur = todo.back();
        todo.pop_back();
        record_change(cur, false);
        for (const auto& oid : order) {
            auto it = items.find(oid);
            if (it != items.end() && !it->second.parents.empty() && it->second.parents.front() == cur)
                todo.push_back(oid);
        }
    }
}

// Takes no lock of its own; add_file holds mu around the call. A creation time that is already set
// is kept, and the modified time starts equal to it.
EmuFile& DriveEmulator::Impl::create_item(EmuFile f) {
    if (f.created_time.empty()) f.created_time = now_text();
    f.modified_time = f.created_time;
    // The id is copied first because f is moved into the map below, while the id is still needed
    // as the key and for the change record.
    std::string id = f.id;
    order.push_back(id);
    auto& slot = items[id] = std::move(f);
    record_change(id, false);
    return slot;
}

// Returns none when the request may go on, otherwise the 401 to send. On success it also leaves
// the token's scope and client in call_scope and call_client; create() marks new items with that
// client.
std::optional<Answer> DriveEmulator::Impl::check_bearer(const Call& call) {
    // Set anew for each request so that nothing carries over from the one before. With
    // authorization switched off these values stay: the full Drive scope and the main client.
    call_scope = "https://www.googleapis.com/auth/drive";
    call_client.clear();
    if (!require_auth) return std::nullopt;
    std::string h = call.req->get_header_value("Authorization");
    Answer a;
    if (h.rfind("Bearer ", 0) != 0) {
        a = Answer::error(401,
                          "Request is missing required authentication credential. Expected OAuth 2 access token, "
                          "login cookie or other valid authentication credential.",
                          "required");
    } else {
        std::string token = h.substr(7);
        auto it = access_tokens.find(token);
        // Unknown, revoked and expired tokens get the same answer. Expiry uses the steady clock,
        // so a change of the system time does not affect it.
        if (it != access_tokens.end() && !it->second.revoked &&
            std::chrono::steady_clock::now() < it->second.expires) {
            call_scope = it->second.scope;
            call_client = it->second.client;
            return std::nullopt;
        }
        a = Answer::error(401, "Request had invalid authentication credentials. Expected OAuth 2 access token, "
                               "login cookie or other valid authentication credential.",
                          "authError");
    }
    a.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"https://accounts.google.com/\", error=\"invalid_token\"");
    return a;
}

// Dispatches on path and method; a request that fits no branch ends in the 404 at the bottom. The
// fixed paths below the files path, such as generateIds, must be tested before the per-file
// branch, which would take their last part for an id. The lambdas at the top are shared, so plain,
// multipart, media and resumable requests create and update by the same rules.
Answer DriveEmulator::Impl::drive(const Call& call) {
    const std::string& p = call.path;
    const std::string& m = call.method;
    const std::string files_slash = std::string(kFilesPath) + "/";
    const std::string upload_slash = std::string(kUploadPath) + "/";
    const std::string file_defaults = "kind,id,name,mimeType";

    auto answer_file = [&](const EmuFile& f, int status = 200) {
        auto body = project(call, resource(f), file_defaults);
        if (!body) return invalid("Invalid field selection " + call.param("fields").value_or(""));
        return Answer::json(status, *body);
    };

    // Returns an error, or none when all went well. Both callers pass an item that is not yet
    // stored, a new one or a copy, so a refusal halfway through leaves the Drive as it was. Keys
    // not named here, and a name, mimeType or trashed value of the wrong type, are ignored.
    auto apply_metadata = [&](EmuFile& f, const json& meta, bool creating) -> std::optional<Answer> {
        for (const auto& [key, value] : meta.items()) {
            if (key == "name" && value.is_string()) f.name = value.get<std::string>();
            else if (key == "mimeType" && value.is_string()) {
                // On updates the type is left alone here; update() sets it when new content comes
                // along.
                if (creating) f.mime_type = value.get<std::string>();
            } else if (key == "trashed" && value.is_boolean()) f.trashed = value.get<bool>();
            else if (key == "appProperties" && value.is_object()) {
                for (const auto& [k, v] : value.items()) {
                    // Properties are merged, not replaced: null removes a key, a string sets it,
                    // and keys the request does not mention stay.
                    if (v.is_null()) f.app_properties.erase(k);
                    else if (v.is_string()) {
                        if (auto too_large = app_property_error(k, v.get<std::string>())) return *too_large;
                        f.app_properties[k] = v.get<std::string>();
                    }
                    else return invalid("Invalid value for appProperties");
                }
            } else if (key == "parents") {
                if (!creating)
                    return Answer::error(403,
                                         "The parents field is not directly writable in update requests. Use the "
                                         "addParents and removeParents parameters instead.",
                                         "fieldNotWritable");
                // An empty list passes and leaves the parent that create() has set before, the
                // root folder.
                if (!value.is_array() || value.size() > 1)
                    return invalid("Increasing the number of parents is not allowed.");
                for (const auto& v : value) {
                    std::string pid = v.get<std::string>();
                    // The alias is replaced by the real id before it is stored, since lookups and
                    // parent comparisons elsewhere use real ids.
                    if (pid == "root") pid = root;
                    auto it = items.find(pid);
                    if (it == items.end() || !visible(it->second)) return not_found(pid);
                    if (!it->second.is_folder()) return invalid("The specified parent is not a folder.");
                    f.parents = {pid};
                }
            } else if (key == "id") {
                if (!creating) return Answer::error(403, "The resource body includes fields which are not directly writable.", "fieldNotWritable");
            }
        }
        return std::nullopt;
    };

    // Creates from metadata (and content for uploads).
    auto create = [&](const json& meta, std::optional<Multipart> upload) {
        EmuFile f;
        if (meta.contains("id")) {
            if (!meta["id"].is_string()) return invalid("Invalid id");
            f.id = meta["id"].get<std::string>();
            // The test for an existing item comes before the one for usable ids. If a client
            // repeats a creation whose answer was lost, its id is no longer in generated_ids but
            // the item exists, so it gets 409 and can tell that the first attempt worked.
            if (items.count(f.id))
                return Answer::error(409, "A file already exists with the provided ID.", "duplicate");
            if (!generated_ids.count(f.id))
                return invalid("The provided file ID is not usable.", "fileIdNotUsable");
            // A generated id serves once: after the item is deleted, the same id is refused as not
            // usable.
            generated_ids.erase(f.id);
        } else {
            f.id = new_id();
        }
        // These defaults are set before the metadata is applied, so that a name, type or parent in
        // the metadata overrides them.
        f.name = "Untitled";
        f.mime_type = upload ? upload->content_type : "application/octet-stream";
        f.parents = {root};
        if (auto bad = apply_metadata(f, meta, true)) return *bad;
        if (upload) f.content = upload->content;
        f.client = call_client;
        EmuFile& made = create_item(std::move(f));
        return answer_file(made);
    };

    // Updates content (and metadata) of an existing file.
    auto update = [&](EmuFile& f, const json& meta, const std::optional<std::string>& content,
                      const std::optional<std::string>& content_type) {
        // All changes go to a copy that replaces the stored item only after the last check, so a
        // refused update changes neither content nor version and records no change.
        EmuFile copy = f;
        if (auto bad = apply_metadata(copy, meta, false)) return *bad;
        if (content) {
            if (copy.is_folder()) return invalid("Folders cannot have content.");
            copy.content = *content;
            // A type named in the metadata wins over the content's own type. Without either, the
            // file keeps the type it had.
            if (!meta.contains("mimeType") && content_type) copy.mime_type = *content_type;
            else if (meta.contains("mimeType") && meta["mimeType"].is_string())
                copy.mime_type = meta["mimeType"].get<std::string>();
        }
        // A move is one request with both parameters. With parent A, removing A and adding B
        // leaves only B and passes; adding B alone leaves two parents and is refused below. The
        // count is therefore checked only after both lists are applied.
        std::vector<std::string> add = split_commas(call.param("addParents").value_or(""));
        std::vector<std::string> remove = split_commas(call.param("removeParents").value_or(""));
        for (auto& r : remove) {
            if (r == "root") r = root;
            copy.parents.erase(std::remove(copy.parents.begin(), copy.parents.end(), r), copy.parents.end());
        }
        for (auto a : add) {
            if (a == "root") a = root;
            auto it = items.find(a);
            if (it == items.end() || !visible(it->second)) return not_found(a);
            if (!it->second.is_folder()) return invalid("The specified parent is not a folder.");
            if (std::find(copy.parents.begin(), copy.parents.end(), a) == copy.parents.end()) copy.parents.push_back(a);
        }
        if (copy.parents.size() > 1)
            return Answer::error(403, "Increasing the number of parents is not allowed.", "cannotAddParent");
        // Compared before the copy replaces the stored item, because afterwards the old flag is
        // gone.
        bool trash_changed = copy.trashed != f.trashed;
        copy.version = f.version + 1;
        copy.modified_time = now_text();
        f = std::move(copy);
        // The subtree record starts with the folder itself, so in both branches the item gets
        // exactly one change of its own.
        if (trash_changed && f.is_folder()) record_subtree_change(f.id);
        else record_change(f.id, false);
        return answer_file(f);
    };

    // ---- files.list
    if (p == kFilesPath && m == "GET") {
        std::optional<DriveQuery> q;
        if (auto text = call.param("q")) {
            q = DriveQuery::parse(*text, root);
            if (!q) return invalid("Invalid Value");
        }
        int size = 100;
        if (auto ps = call.param("pageSize")) {
            try { size = std::stoi(*ps); } catch (...) { return invalid("Invalid Value"); }
            if (size < 1 || size > 1000) return invalid("Invalid Value");
        }
        // A page size outside 1 to 1000 is refused, one inside it is capped quietly: with a cap of
        // 2, a request for 1000 gets pages of 2 and has to follow the page tokens.
        size = std::min(size, max_page_size);
        // The token is "~p" and an offset into the matching items, and each page runs the query
        // afresh. With 5 hits and pages of 2 the tokens are "~p2" and "~p4"; the third page ends
        // the list because 4 + 2 is not below 5.
        std::size_t offset = 0;
        if (auto tok = call.param("pageToken")) {
            if (tok->rfind("~p", 0) != 0) return invalid("Invalid Value");
            try { offset = std::stoul(tok->substr(2)); } catch (...) { return invalid("Invalid Value"); }
        }
        std::vector<const EmuFile*> hits;
        for (const auto& id : order) {
            auto it = items.find(id);
            if (it == items.end()) continue;
            const EmuFile& f = it->second;
            if (!visible(f)) continue;
            // The query sees the trash state with the ancestors counted in, so a file in a trashed
            // folder matches as trashed. Without q, trashed items are listed too.
            QueryItem qi{f.name, f.mime_type, f.parents, effectively_trashed(f), &f.app_properties};
            if (!q || q->matches(qi)) hits.push_back(&f);
        }
        json list = {{"kind", "drive#fileList"}, {"incompleteSearch", false}, {"files", json::array()}};
        for (std::size_t i = offset; i < hits.size() && i < offset + static_cast<std::size_t>(size); ++i)
            list["files"].push_back(resource(*hits[i]));
        if (offset + size < hits.size()) list["nextPageToken"] = "~p" + std::to_string(offset + size);
        auto body = project(call, list, "kind,incompleteSearch,nextPageToken,files(kind,id,name,mimeType)");
        if (!body) return invalid("Invalid field selection");
        return Answer::json(200, *body);
    }

    // ---- files.generateIds
    if (p == std::string(kFilesPath) + "/generateIds" && m == "GET") {
        int count = 10;
        if (auto c = call.param("count")) {
            try { count = std::stoi(*c); } catch (...) { return invalid("Invalid Value"); }
            if (count < 1 || count > 1000) return invalid("Invalid Value");
        }
        if (auto sp = call.param("space"); sp && *sp != "drive") return invalid("Invalid Value");
        if (auto ty = call.param("type"); ty && *ty != "files") return invalid("Invalid Value");
        json ids = json::array();
        for (int i = 0; i < count; ++i) {
            std::string id = new_id();
            // Remembered so that create() accepts the id later; an id a client made up itself is
            // refused there.
            generated_ids.insert(id);
            ids.push_back(id);
        }
        return Answer::json(200, {{"kind", "drive#generatedIds"}, {"space", "drive"}, {"ids", ids}});
    }

    // ---- files.create (metadata only)
    if (p == kFilesPath && m == "POST") {
        std::string ct = call.req->get_header_value("Content-Type");
        // A request without a body is allowed and creates an item from the defaults alone:
        // "Untitled", in the root folder.
        json meta = json::object();
        if (!call.req->body.empty()) {
            if (ct.rfind("application/json", 0) != 0) return invalid("Unsupported content type");
            meta = json::parse(call.req->body, nullptr, false);
            if (!meta.is_object()) return invalid("Invalid JSON payload received.", "parseError");
        }
        return create(meta, std::nullopt);
    }

    // ---- resumable sessions: the content, or the question what arrived
    if ((p == kUploadPath || p.rfind(upload_slash, 0) == 0) && m == "PUT") {
        // The callback turns a session's content into the same create or update as a single
        // upload. The target file is looked up again here because it may have been deleted after
        // the session was started.
        return session_put(call, [&](const UploadSession& s) -> Answer {
            Multipart upload{s.metadata, s.content_type, s.received};
            if (s.method == "POST") return create(s.metadata, upload);
            auto it = items.find(s.file_id);
            if (it == items.end() || !visible(it->second)) return not_found(s.file_id);
            return update(it->second, s.metadata, upload.content, upload.content_type);
        });
    }

    // ---- uploads
    if ((p == kUploadPath && m == "POST") || (p.rfind(upload_slash, 0) == 0 && m == "PATCH")) {
        auto type = call.param("uploadType").value_or("");
        std::optional<Multipart> mp;
        if (type == "resumable") {
            std::string id = m == "PATCH" ? p.substr(upload_slash.size()) : std::string();
            if (m == "PATCH") {
                auto it = items.find(id);
                // The target is checked before a session is opened, so an update of an unknown or
                // hidden file fails at the start and not after the content was sent. For a new
                // file the id stays empty.
                if (!valid_id(id) || it == items.end() || !visible(it->second)) return not_found(id);
            }
            return start_session(call, id);
        }
        if (type == "multipart") {
            mp = parse_multipart(*call.req);
            if (!mp) return invalid("Malformed multipart body.", "badContent");
        } else if (type == "media") {
            // The whole body is the content and there is no metadata, so a file created this way
            // gets the default name and the type from the request header.
            mp = Multipart{json::object(), call.req->get_header_value("Content-Type"), call.req->body};
        } else {
            return invalid("Invalid upload type", "invalid");
        }
        // Only the content counts, not the metadata or the delimiters. Resumable uploads have
        // returned above and never reach this limit.
        if (auto refused = single_request_too_large(mp->content.size())) return *refused;
        // A scripted fault: Drive keeps other bytes than the client sent.
        if (alter_next_upload) mp->content += "\n~ altered in transit ~";
        if (m == "POST") return create(mp->metadata, mp);
        std::string id = p.substr(upload_slash.size());
        auto it = items.find(id);
        if (!valid_id(id) || it == items.end() || !visible(it->second)) return not_found(id);
        return update(it->second, mp->metadata, mp->content, mp->content_type);
    }

    // ---- about.get
    if (p == "/drive/v3/about" && m == "GET") {
        if (!call.param("fields")) return invalid("The 'fields' parameter is required for this method.", "required");
        json about = {{"kind", "drive#about"},
                      {"user",
                       {{"kind", "drive#user"},
                        {"displayName", oauth.display_name},
                        {"emailAddress", oauth.email},
                        {"me", true},
                        {"permissionId", "00000000000000000000"}}},
                      {"storageQuota", {{"limit", "16106127360"}, {"usage", "0"}}}};
        // The empty default mask is never used, since a request without "fields" was refused
        // above.
        auto body = project(call, about, "");
        if (!body) return invalid("Invalid field selection");
        return Answer::json(200, *body);
    }

    // ---- changes.getStartPageToken
    if (p == "/drive/v3/changes/startPageToken" && m == "GET") {
        return Answer::json(200, {{"kind", "drive#startPageToken"}, {"startPageToken", std::to_string(next_seq)}});
    }

    // ---- changes.list
    if (p == "/drive/v3/changes" && m == "GET") {
        auto tok = call.param("pageToken");
        if (!tok) return invalid("The query parameter 'pageToken' is required.", "required");
        std::int64_t start = 0;
        // Fewer than 18 digits always fit into 64 bits, so stoll cannot overflow. A token equal to
        // next_seq is valid and means that there is nothing new yet; a larger one was never handed
        // out.
        bool numeric = !tok->empty() && std::all_of(tok->begin(), tok->end(), ::isdigit) && tok->size() < 18;
        if (numeric) start = std::stoll(*tok);
        if (!numeric || start < min_valid_token || start > next_seq) {
            if (expired_token_status == 410)
                return Answer::error(410, "The page token is no longer valid.", "pageTokenExpired");
            return rejected_page_token();
        }
        int size = 100;
        if (auto ps = call.param("pageSize")) {
            try { size = std::stoi(*ps); } catch (...) { return invalid("Invalid Value"); }
            if (size < 1 || size > 1000) return invalid("Invalid Value");
        }
        size = std::min(size, max_page_size);
        bool include_removed = call.param("includeRemoved").value_or("true") != "false";
        // The latest change of each file stands for all of its changes.
        // Changes are kept in the order of their numbers: the page starts
        // at the first one from the token on, and only those can be latest.
        const auto from = std::lower_bound(changes.begin(), changes.end(), start,
                                           [](const ChangeRec& c, std::int64_t seq) { return c.seq < seq; });
        std::map<std::string, std::int64_t> latest;
        // The changes run in rising order, so the last write for a file is its newest number. With
        // A at 5, B at 6 and A again at 7, a listing from 5 skips the first entry and reports B,
        // then A.
        for (auto c = from; c != changes.end(); ++c) latest[c->file_id] = c->seq;
        json page = {{"kind", "drive#changeList"}, {"changes", json::array()}};
        int taken = 0;
        std::optional<std::int64_t> next;
        for (auto at = from; at != changes.end(); ++at) {
            const ChangeRec& c = *at;
            if (latest[c.file_id] != c.seq) continue;
            if (c.removed && !include_removed) continue;
            // Only changes of items that still exist are checked for visibility. A removed item
            // has nothing left to check, and its change carries just the id.
            if (!c.removed && !visible_id(c.file_id)) continue;
            // Tested after the filters, so skipped changes take no room on the page, and a next
            // page is announced only if it has something to report. In the example above with a
            // page size of 1, B is sent and the next token is "7".
            if (taken == size) { next = c.seq; break; }
            json ch = {{"kind", "drive#change"}, {"changeType", "file"}, {"time", c.time},
                       {"removed", c.removed}, {"fileId", c.file_id}};
            auto it = items.find(c.file_id);
            if (!c.removed && it != items.end()) ch["file"] = resource(it->second);
            page["changes"].push_back(ch);
            ++taken;
        }
        // A page carries exactly one of the two tokens: the next page while changes remain, or on
        // the last page the point from which to ask next time.
        if (next) page["nextPageToken"] = std::to_string(*next);
        else page["newStartPageToken"] = std::to_string(next_seq);
        auto body = project(call, page,
                            "kind,nextPageToken,newStartPageToken,changes(kind,changeType,time,removed,fileId,"
                            "file(kind,id,name,mimeType))");
        if (!body) return invalid("Invalid field selection");
        return Answer::json(200, *body);
    }

    // ---- per-file requests
    if (p.rfind(files_slash, 0) == 0) {
        std::string id = p.substr(files_slash.size());
        if (id == "root") id = root;
        auto it = items.find(id);
        // The root folder can be read but not changed: GET answers it without a visibility check,
        // other methods get 404.
        if (!valid_id(id) || it == items.end() || id == root) {
            if (id == root && it != items.end() && m == "GET") return answer_file(it->second);
            return not_found(id);
        }
        EmuFile& f = it->second;
        if (!visible(f)) return not_found(id);
        if (m == "GET") {
            if (call.param("alt").value_or("json") == "media") {
                // Folders and Google's own document types have no bytes to download.
                if (f.mime_type.rfind("application/vnd.google-apps.", 0) == 0)
                    return Answer::error(403,
                                         "Only files with binary content can be downloaded. Use Export with Docs "
                                         "Editors files.",
                                         "fileNotDownloadable");
                Answer a;
                a.status = 200;
                a.body = f.content;
                a.content_type = f.mime_type;
                return a;
            }
            return answer_file(f);
        }
        if (m == "PATCH") {
            // An empty body is fine here because a move needs only the query parameters addParents
            // and removeParents.
            json meta = json::object();
            if (!call.req->body.empty()) {
                meta = json::parse(call.req->body, nullptr, false);
                if (!meta.is_object()) return invalid("Invalid JSON payload received.", "parseError");
            }
            return update(f, meta, std::nullopt, std::nullopt);
        }
        if (m == "DELETE") {
            std::vector<std::string> gone{id};
            // The list grows while it is walked, so children of children are found too; indexes
            // are used because push_back may move the elements. All descendants are collected
            // before anything is erased, since the search needs their parent links.
            for (std::size_t i = 0; i < gone.size(); ++i)
                for (const auto& oid : order) {
                    auto jt = items.find(oid);
                    if (jt != items.end() && !jt->second.parents.empty() && jt->second.parents.front() == gone[i])
                        gone.push_back(oid);
                }
            for (const auto& g : gone) {
                items.erase(g);
                // Each erased item gets its own "removed" change, the requested item first and its
                // descendants after it.
                record_change(g, true);
            }
            Answer a;
            a.status = 204;
            return a;
        }
    }
    return Answer::error(404, "Not Found", "notFound");
}

// ---------------------------------------------------------------- public Drive API

std::string DriveEmulator::root_id() const { return impl_->root; }

std::string DriveEmulator::add_folder(const std::string& name, const std::string& parent,
                                      std::map<std::string, std::string> app_properties) {
    return add_file(name, parent, "", std::move(app_properties), kFolderMime);
}

// Stands for an upload by the program itself: the client stays empty, which means the main client.
// The name need not be unique and the parent is not checked. No bearer token, size limit or
// scripted fault is involved.
std::string DriveEmulator::add_file(const std::string& name, const std::string& parent, const std::string& content,
                                    std::map<std::string, std::string> app_properties,
                                    const std::string& mime_type) {
    std::lock_guard lock(impl_->mu);
    EmuFile f;
    f.id = impl_->new_id();
    f.name = name;
    f.mime_type = mime_type;
    f.parents = {parent == "root" ? impl_->root : parent};
    f.content = content;
    f.app_properties = std::move(app_properties);
    return impl_->create_item(std::move(f)).id;
}

namespace {
// The common frame of the helpers that edit an item: it locks, applies fn, raises the version and
// records the change as update() does. This happens even when fn sets the value that was there
// before. An unknown id throws, so a wrong id in a test shows at once.
template <class Fn>
void modify(DriveEmulator::Impl& im, const std::string& id, Fn fn) {
    std::lock_guard lock(im.mu);
    auto it = im.items.find(id);
    if (it == im.items.end()) throw std::out_of_range("drive emulator: no item " + id);
    bool was_trashed = it->second.trashed;
    fn(it->second);
    it->second.version += 1;
    it->second.modified_time = im.now_text();
    if (was_trashed != it->second.trashed && it->second.is_folder()) im.record_subtree_change(id);
    else im.record_change(id, false);
}
}  // namespace

void DriveEmulator::set_content(const std::string& id, const std::string& content) {
    modify(*impl_, id, [&](EmuFile& f) { f.content = content; });
}

void DriveEmulator::rename(const std::string& id, const std::string& name) {
    modify(*impl_, id, [&](EmuFile& f) { f.name = name; });
}

void DriveEmulator::move(const std::string& id, const std::string& new_parent) {
    std::string parent = new_parent == "root" ? root_id() : new_parent;
    modify(*impl_, id, [&](EmuFile& f) {
        f.parents.clear();
        // An empty parent leaves the item without any, so it appears under no folder. The move
        // records a change for the item alone, not for what lies below it.
        if (!parent.empty()) f.parents.push_back(parent);
    });
}

void DriveEmulator::set_trashed(const std::string& id, bool trashed) {
    modify(*impl_, id, [&](EmuFile& f) { f.trashed = trashed; });
}

// Takes away only this one item; things below it stay and keep its id as their parent, unlike with
// a DELETE request, which takes the whole subtree. An unknown id does nothing and records no
// change.
void DriveEmulator::delete_forever(const std::string& id) {
    std::lock_guard lock(impl_->mu);
    if (impl_->items.erase(id)) impl_->record_change(id, true);
}

// Returns a copy, which later requests do not alter; a test has to call again to see a newer
// state.
std::optional<EmuFile> DriveEmulator::file(const std::string& id) const {
    std::lock_guard lock(impl_->mu);
    auto it = impl_->items.find(id);
    if (it == impl_->items.end()) return std::nullopt;
    return it->second;
}

// The order list still holds the ids of deleted items, so those that are no longer found are
// skipped.
std::vector<EmuFile> DriveEmulator::files() const {
    std::lock_guard lock(impl_->mu);
    std::vector<EmuFile> out;
    for (const auto& id : impl_->order)
        if (auto it = impl_->items.find(id); it != impl_->items.end()) out.push_back(it->second);
    return out;
}

// Searches a copy made by files(), which does the locking. Trashed items are found too, and with
// equal names the one created first wins.
std::optional<EmuFile> DriveEmulator::find(const std::string& parent, const std::string& name) const {
    std::string pid = parent == "root" ? root_id() : parent;
    for (auto& f : files())
        if (f.name == name && !f.parents.empty() && f.parents.front() == pid) return f;
    return std::nullopt;
}

void DriveEmulator::set_max_page_size(int n) {
    std::lock_guard lock(impl_->mu);
    // At least 1, because pages of size 0 would hold nothing and their next token would never
    // advance.
    impl_->max_page_size = std::max(1, n);
}

std::string DriveEmulator::current_page_token() const {
    std::lock_guard lock(impl_->mu);
    return std::to_string(impl_->next_seq);
}

void DriveEmulator::expire_page_tokens() {
    std::lock_guard lock(impl_->mu);
    // Tokens up to and including the current one stop working; new changes
    // start after a gap so that freshly issued tokens are distinct.
    impl_->next_seq += 1;
    // With next_seq at 8, token "8" was good until now. After this call both values are 9: "8" is
    // refused, and "9" is what a client gets when it asks for a new start. Earlier changes stay
    // stored but no valid token reaches them.
    impl_->min_valid_token = impl_->next_seq;
}

void DriveEmulator::set_expired_token_status(int status) {
    std::lock_guard lock(impl_->mu);
    // Only the exact value 410 selects the 410 answer; with any other value changes.list answers
    // 400.
    impl_->expired_token_status = status;
}

}  // namespace velmora::testing
