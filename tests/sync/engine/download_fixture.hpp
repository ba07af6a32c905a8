// Drive items, mirror rows and synced entries for the tests of the bodies
// that bring content from Drive (downloads, pulls, conflict copies).
#pragma once

#include <nlohmann/json.hpp>

#include "sync/database/conflicts.hpp"
#include "sync/database/pending_ops.hpp"
#include "sync/engine/engine_fixture.hpp"
#include "utils/hash.hpp"

namespace velmora::sync::engine::testing {

using planner::ActionKind;
using planner::ConflictKind;

struct DownloadWorld : EngineWorld {
    std::string root_id = root();

    // The item as Drive reports it now.
    google_drive::files::DriveFile drive_file(const std::string& id) {
        auto f = google_drive::files::get_file(steps(*engine).drive(), id);
        EXPECT_TRUE(f) << (f ? "" : ::testing::PrintToString(f.error()));
        return f ? *f : google_drive::files::DriveFile{};
    }
    // Writes the item's mirror row as a refresh would.
    void mirror_item(const std::string& id) { ASSERT_TRUE(database::upsert_remote_item(db(), drive_file(id).to_item())); }
    std::optional<database::RemoteItem> mirror_row(const std::string& id) {
        auto row = database::remote_item(db(), id);
        EXPECT_TRUE(row);
        return row ? *row : std::nullopt;
    }
    // A folder in Drive with its mirror row and a synced entry at `local`.
    std::string synced_folder(const std::string& name, const std::string& parent, std::string_view local) {
        auto id = emu.add_folder(name, parent);
        mirror_item(id);
        auto e = entry_from_item(new_uid(), database::EntryKind::Folder, rp(local), *mirror_row(id), std::nullopt);
        EXPECT_TRUE(database::upsert_entry(db(), e));
        return id;
    }
    // A note with the same text here and in Drive, recorded as synced.
    database::Entry synced_note(std::string_view path, const std::string& text,
                                std::map<std::string, std::string> props = {}) {
        const auto rel = rp(path);
        write(path, text);
        auto id = emu.add_file(std::string(rel.file_name()), root_id, text, std::move(props));
        mirror_item(id);
        auto e = entry_from_file(new_uid(), database::EntryKind::File, rel, drive_file(id), utils::hash_bytes(text));
        EXPECT_TRUE(database::upsert_entry(db(), e));
        return e;
    }
    std::optional<database::Entry> entry_at(std::string_view path) {
        auto e = database::entry_by_path(db(), rp(path));
        EXPECT_TRUE(e);
        return e ? *e : std::nullopt;
    }
    std::vector<database::ConflictRecord> conflicts() {
        auto rows = database::open_conflicts(db());
        EXPECT_TRUE(rows);
        return rows ? *rows : std::vector<database::ConflictRecord>{};
    }
    std::size_t pending_ops() { return database::pending_ops(db())->size(); }

    // `fault` hits the content request of the item, not its metadata read
    // before it (both are GET on the same path).
    void fault_on_content(const std::string& id, Fault fault) {
        const std::string path = "/drive/v3/files/" + id;
        emu.push_fault(Fault::on("GET", path));  // the metadata read passes unchanged
        fault.method = "GET";
        fault.path_prefix = path;
        emu.push_fault(std::move(fault));
    }
    // The metadata read of the item answers without md5Checksum.
    void metadata_without_md5(const std::string& id) {
        auto f = *emu.file(id);
        nlohmann::json j = {{"kind", "drive#file"},   {"id", f.id},
                            {"name", f.name},         {"mimeType", f.mime_type},
                            {"parents", f.parents},   {"trashed", f.trashed},
                            {"size", std::to_string(f.content.size())},
                            {"version", std::to_string(f.version)},
                            {"createdTime", f.created_time},
                            {"modifiedTime", f.modified_time}};
        emu.push_fault(Fault::on("GET", "/drive/v3/files/" + id).status_code(200, j.dump()));
    }
};

inline planner::Action action_of(ActionKind kind, std::string_view path, std::optional<std::string> uid,
                                 std::optional<std::string> remote_id,
                                 std::optional<ConflictKind> note = std::nullopt) {
    return planner::Action{.path = rp(path), .uid = std::move(uid), .remote_id = std::move(remote_id),
                           .conflict = note, .kind = kind};
}

inline std::uint64_t counters(const SyncReport& r) {
    return r.uploaded + r.downloaded + r.moved + r.deleted_local + r.deleted_remote + r.conflicts + r.failed;
}

}  // namespace velmora::sync::engine::testing
