// The mirror of the app folder (remote_items) and the change-feed position
// (meta page_token): a full listing without a stored position, else the
// change feed; an expired position and a lost app folder each cost one of
// REFRESH_ATTEMPTS attempts. All rows and the position of one way are
// written in one transaction, after every Drive request of that attempt.
#include <deque>
#include <unordered_set>

#include "sync/database/change_counters.hpp"
#include "sync/database/entries.hpp"
#include "sync/database/meta.hpp"
#include "sync/database/remote_items.hpp"
#include "sync/engine/engine.hpp"
#include "sync/engine/write_transaction.hpp"
#include "sync/google_drive/changes.hpp"
#include "sync/messages/messages.hpp"

namespace velmora::sync::engine {

namespace files = google_drive::files;
namespace changes = google_drive::changes;

SyncResult<std::string> SyncEngine::refresh_remote(std::string root_id) {
    mirror_changed_ = true;
    for (unsigned attempt = 0; attempt < REFRESH_ATTEMPTS; ++attempt) {
        auto token = database::get_meta(db, database::kMetaPageToken);
        if (!token) return SyncError::from(token.error());

        if (!token->has_value()) {
            auto listed = full_listing(root_id);
            if (!listed) return std::move(listed).error();
            if (*listed == ListingOutcome::Listed) return root_id;
        } else {
            auto applied = apply_change_feed(**token, root_id);
            if (!applied) {
                const auto& err = applied.error();
                if (!(err.is_drive() && err.drive().kind() == DriveError::Kind::PageTokenExpired))
                    return std::move(applied).error();
                log(database::LogLevel::Warn, messages::Msg::token_expired(settings.language));
                if (auto st = database::delete_meta(db, database::kMetaPageToken); !st)
                    return SyncError::from(st.error());
                continue;
            }
            if (!applied->root_lost) {
                // The feed tells nothing of a folder that was never in this
                // account (a sign-in to another one): ask for it.
                auto present = root_state(root_id);
                if (!present) return std::move(present).error();
                if (*present == RootState::Present) {
                    mirror_changed_ = attempt > 0 || applied->mirror_changed;
                    return root_id;
                }
            }
        }
        auto recovered = recover_lost_root();
        if (!recovered) return std::move(recovered).error();
        root_id = std::move(*recovered);
    }
    return SyncError::local(messages::Msg::root_failed(settings.language));
}

SyncResult<SyncEngine::FeedApplied> SyncEngine::apply_change_feed(const std::string& token,
                                                                 const std::string& root_id) {
    // Each change is kept only as the mirror row it leaves, page by page:
    // the feed after a large upload names every note.
    struct MirrorChange {
        database::RemoteItem item;  // only the id when the item is gone
        bool gone = false;
    };
    std::deque<MirrorChange> feed;
    auto next = changes::read_changes(drive, token, [&](std::vector<changes::Change>&& page) {
        for (auto& change : page) {
            if (change.removed || !change.file)
                feed.push_back({database::RemoteItem{.id = std::move(change.file_id)}, true});
            else
                feed.push_back({change.file->to_item(), false});
        }
    });
    if (!next) return SyncError(std::move(next).error());
    FeedApplied applied;
    auto written = write_in_transaction(db, [&]() -> Status {
        const std::int64_t rows_before = database::rows_changed(db);
        for (const auto& change : feed) {
            if (change.item.id == root_id && (change.gone || change.item.trashed)) applied.root_lost = true;
            if (change.gone) {
                if (auto st = database::delete_remote_item(db, change.item.id); !st) return st;
                continue;
            }
            auto stored = database::remote_item(db, change.item.id);
            if (!stored) return std::move(stored).error();
            if (*stored == change.item) continue;
            if (auto st = database::upsert_remote_item(db, change.item); !st) return st;
        }
        applied.mirror_changed = database::rows_changed(db) != rows_before;
        return database::set_meta(db, database::kMetaPageToken, *next);
    });
    if (!written) return std::move(written).error();
    return applied;
}

SyncResult<SyncEngine::ListingOutcome> SyncEngine::full_listing(const std::string& root_id) {
    auto start = changes::start_page_token(drive);
    if (!start) return SyncError(std::move(start).error());
    auto root = files::get_file(drive, root_id);
    if (!root) {
        if (root.error().kind() == DriveError::Kind::NotFound) return ListingOutcome::RootLost;
        return SyncError(std::move(root).error());
    }
    if (root->trashed) return ListingOutcome::RootLost;
    auto children = files::list_children(drive, root_id);
    if (!children) return SyncError(std::move(children).error());
    auto out_of_sight = synced_items_not_listed(root_id, *children);
    if (!out_of_sight) return std::move(out_of_sight).error();

    auto written = write_in_transaction(db, [&]() -> Status {
        if (auto st = database::clear_remote_items(db); !st) return st;
        if (auto st = database::upsert_remote_item(db, root->to_item()); !st) return st;
        for (const auto& child : *children)
            if (auto st = database::upsert_remote_item(db, child.to_item()); !st) return st;
        for (const auto& item : *out_of_sight)
            if (auto st = database::upsert_remote_item(db, item.to_item()); !st) return st;
        return database::set_meta(db, database::kMetaPageToken, *start);
    });
    if (!written) return std::move(written).error();
    return ListingOutcome::Listed;
}

SyncResult<SyncEngine::RootState> SyncEngine::root_state(const std::string& root_id) {
    auto root = files::get_file(drive, root_id);
    if (root) return root->trashed ? RootState::Gone : RootState::Present;
    if (root.error().kind() == DriveError::Kind::NotFound) return RootState::Gone;
    return SyncError(std::move(root).error());
}

SyncResult<std::vector<files::DriveFile>> SyncEngine::synced_items_not_listed(
    const std::string& root_id, const std::vector<files::DriveFile>& listed) {
    auto entries = database::all_entries(db);
    if (!entries) return SyncError::from(entries.error());
    std::unordered_set<std::string_view> seen;
    for (const auto& f : listed) seen.insert(f.id);
    std::vector<files::DriveFile> found;
    for (const auto& e : *entries) {
        if (e.remote_id == root_id || seen.count(e.remote_id)) continue;
        // The walk sees only what lies below the app folder; a synced item
        // that Drive still holds elsewhere (moved into a folder this program
        // cannot see) must not read as deleted.
        auto got = files::get_file(drive, e.remote_id);
        if (!got) {
            if (got.error().kind() == DriveError::Kind::NotFound) continue;
            return SyncError(std::move(got).error());
        }
        if (!got->trashed) found.push_back(std::move(*got));
    }
    return found;
}

SyncResult<std::string> SyncEngine::recover_lost_root() {
    log(database::LogLevel::Warn, messages::Msg::root_lost(settings.language));
    if (auto st = database::reset_remote_mapping(db); !st) return SyncError::from(st.error());
    return ensure_root();
}

}  // namespace velmora::sync::engine
