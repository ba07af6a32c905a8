// The app folder in Drive: stored id, else the best folder named "Velmora"
// at the top level of the user's Drive, else a new one made under a
// generated id.
#include <algorithm>

#include "sync/database/meta.hpp"
#include "sync/database/remote_items.hpp"
#include "sync/engine/engine.hpp"
#include "sync/messages/messages.hpp"

namespace velmora::sync::engine {

namespace files = google_drive::files;

bool root_candidate_order(const files::DriveFile& a, const files::DriveFile& b) {
    auto marked = [](const files::DriveFile& f) {
        return f.app_properties.has_value() && f.app_properties->count("velmRoot") > 0;
    };
    bool ma = marked(a), mb = marked(b);
    if (ma != mb) return ma;
    if (a.created_time.has_value() != b.created_time.has_value()) return !a.created_time.has_value();
    if (a.created_time && *a.created_time != *b.created_time) return *a.created_time < *b.created_time;
    return a.id < b.id;
}

namespace {

bool is_app_folder(const files::DriveFile& f) { return f.prop("velmRoot").has_value(); }

}  // namespace

// Every device chooses by the same order, so all of them meet in one
// folder however many exist.
files::DriveFile SyncEngine::choose_root(std::vector<files::DriveFile> candidates) {
    if (candidates.size() >= 2) {
        std::stable_sort(candidates.begin(), candidates.end(), root_candidate_order);
        log(database::LogLevel::Warn, messages::Msg::multiple_roots(settings.language, candidates.size(), candidates.front().id));
    }
    return std::move(candidates.front());
}

// Creates the app folder under a generated id, so that a retry of a
// request whose answer was lost is answered 409 and read back instead of
// making a second folder.
SyncResult<files::DriveFile> SyncEngine::create_root() {
    for (unsigned tries = 0; tries < MAX_ID_COLLISIONS; ++tries) {
        // One id of its own, so the pool of the note creations stays whole.
        auto ids = files::generate_ids(drive, 1);
        if (!ids) return SyncError(std::move(ids).error());
        if (ids->ids.empty()) return SyncError(DriveError::other("generateIds returned no ids"));
        const std::string id = ids->ids.front();
        auto made = files::create_root_folder(drive, id);
        if (made) return std::move(*made);
        if (made.error().kind() != DriveError::Kind::AlreadyExists) return SyncError(std::move(made).error());
        auto held = files::get_file(drive, id);
        if (!held) return SyncError(std::move(held).error());
        if (is_app_folder(*held) && !held->trashed) return std::move(*held);
    }
    return SyncError(DriveError::other("generated ids already in use"));
}

SyncResult<std::string> SyncEngine::ensure_root() {
    auto stored = database::get_meta(db, database::kMetaRootFolderId);
    if (!stored) return SyncError::from(stored.error());
    if (stored->has_value()) return **stored;

    auto found = files::find_root_folders(drive);
    if (!found) return SyncError(std::move(found).error());
    files::DriveFile folder;
    if (!found->empty()) {
        folder = choose_root(std::move(*found));
    } else {
        log(database::LogLevel::Info, messages::Msg::creating_root(settings.language));
        auto made = create_root();
        if (!made) return std::move(made).error();
        // Another device may have made one at the same moment: look again
        // and choose as every other device does.
        auto now = files::find_root_folders(drive);
        if (!now) return SyncError(std::move(now).error());
        if (std::none_of(now->begin(), now->end(), [&](const files::DriveFile& f) { return f.id == made->id; }))
            now->push_back(std::move(*made));
        folder = choose_root(std::move(*now));
    }

    if (auto st = database::set_meta(db, database::kMetaRootFolderId, folder.id); !st) return SyncError::from(st.error());
    if (auto st = database::delete_meta(db, database::kMetaPageToken); !st) return SyncError::from(st.error());
    if (auto st = database::upsert_remote_item(db, folder.to_item()); !st) return SyncError::from(st.error());
    return folder.id;
}

}  // namespace velmora::sync::engine
