// The app folder in Drive: stored id, else the best folder named "Velmora"
// at the top level of the user's Drive, else a new one.
#include <algorithm>

#include "sync/database/meta.hpp"
#include "sync/database/remote_items.hpp"
#include "sync/engine/engine.hpp"
#include "sync/messages.hpp"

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

SyncResult<std::string> SyncEngine::ensure_root() {
    auto stored = database::get_meta(db, database::kMetaRootFolderId);
    if (!stored) return SyncError::from(stored.error());
    if (stored->has_value()) return **stored;

    auto found = files::find_root_folders(drive);
    if (!found) return SyncError(std::move(found).error());
    files::DriveFile folder;
    if (!found->empty()) {
        auto& candidates = *found;
        if (candidates.size() >= 2) {
            std::stable_sort(candidates.begin(), candidates.end(), root_candidate_order);
            log("warn", messages::Msg::multiple_roots(settings.language, candidates.size(), candidates.front().id));
        }
        folder = candidates.front();
    } else {
        log("info", messages::Msg::creating_root(settings.language));
        auto made = files::create_root_folder(drive);
        if (!made) return SyncError(std::move(made).error());
        folder = std::move(*made);
    }

    if (auto st = database::set_meta(db, database::kMetaRootFolderId, folder.id); !st) return SyncError::from(st.error());
    if (auto st = database::delete_meta(db, database::kMetaPageToken); !st) return SyncError::from(st.error());
    if (auto st = database::upsert_remote_item(db, folder.to_item()); !st) return SyncError::from(st.error());
    return folder.id;
}

}  // namespace velmora::sync::engine
