// The scan of the notes folder kept between passes and runs: it stands in
// for a new one only while nothing could have changed what a new one would
// find, except in the folders the watcher saw change, which are read again
// into it.
#include "sync/database/local_cache.hpp"
#include "sync/engine/engine.hpp"
#include "sync/engine/mount_points.hpp"

namespace velmora::sync::engine {
namespace {

// The sizes of what a planning pass may add to or take from a snapshot,
// and the start note, which it may take out of it.
struct LentShape {
    std::size_t items, case_clashes, unreadable, links, in_flight, unmounted, notices;
    std::optional<std::pair<std::string, local_scan::LocalItem>> start_note;

    explicit LentShape(const local_scan::LocalSnapshot& s)
        : items(s.items.size()), case_clashes(s.case_clashes.size()), unreadable(s.unreadable.size()),
          links(s.links.size()), in_flight(s.in_flight.size()), unmounted(s.unmounted.size()),
          notices(s.notices.size()) {
        const std::string key = notes::paths::lower_key(PLACEHOLDER_PATH);
        if (auto it = s.items.find(key); it != s.items.end()) start_note.emplace(key, it->second);
    }

    // Brings the snapshot back to this shape: the disks held back and
    // their notices are found again by the next pass, and a start note
    // taken out is put back (if it went to the trash, the watcher saw it
    // go). False when anything else changed.
    bool restore(local_scan::LocalSnapshot& s) const {
        if (s.unmounted.size() < unmounted || s.notices.size() < notices) return false;
        s.unmounted.erase(s.unmounted.begin() + static_cast<std::ptrdiff_t>(unmounted), s.unmounted.end());
        s.notices.erase(s.notices.begin() + static_cast<std::ptrdiff_t>(notices), s.notices.end());
        if (start_note && !s.items.count(start_note->first)) s.items.insert(*start_note);
        return s.items.size() == items && s.case_clashes.size() == case_clashes &&
               s.unreadable.size() == unreadable && s.links.size() == links && s.in_flight.size() == in_flight;
    }
};

}  // namespace

SyncResult<bool> SyncEngine::refresh_kept_scan(notes::ChangeFeed::Mark& began, std::string& mounts) {
    began = changes_ ? changes_->mark(settings.notes_dir) : notes::ChangeFeed::Mark{};
    mounts = read_mount_table(settings.notes_dir);
    if (!kept_scan_) return false;
    const bool stands = changes_ && !mounts.empty() && mounts == kept_scan_->mounts &&
                        kept_scan_clock_() - kept_scan_->at < KEPT_SCAN_LIFETIME;
    const auto changed = stands ? changes_->changes_since(kept_scan_->began, settings.notes_dir)
                                : notes::ChangeFeed::Changes{};
    if (changed.everything) {
        kept_scan_.reset();
        return false;
    }
    if (changed.none()) return true;

    auto rescanned = local_scan::rescan(settings.notes_dir, kept_scan_->snapshot, {changed.folders, changed.items});
    if (!rescanned) {
        kept_scan_.reset();  // a whole scan sorts it out
        return false;
    }
    auto tx = database::Transaction::begin(db, database::TxMode::Deferred);
    if (!tx) {
        kept_scan_.reset();
        return SyncError::from_sqlite(tx.error());
    }
    if (auto st = database::patch_local_cache(*tx, rescanned->gone, rescanned->rows); !st) {
        kept_scan_.reset();
        return SyncError::from(st.error());
    }
    if (auto st = tx->commit(); !st) {
        kept_scan_.reset();
        return SyncError::from_sqlite(st.error());
    }
    kept_scan_->began = began;
    ++rescans_;
    last_rescan_ = std::move(rescanned->listed);
    return true;
}

bool SyncEngine::keep_scan(local_scan::LocalSnapshot& scanned, notes::ChangeFeed::Mark began, std::string mounts) {
    ++scans_;
    if (!began.watched || mounts.empty() || !scanned.case_clashes.empty()) return false;
    kept_scan_ = KeptScan{std::move(scanned), began, std::move(mounts), kept_scan_clock_()};
    return true;
}

SyncResult<std::pair<planner::Plan, local_scan::LocalSnapshot>> SyncEngine::plan_from_kept(
    const std::string& root_id, bool replace_placeholder, const std::optional<NarrowBase>& narrow) {
    if (narrow && changes_ && narrow->mounts == kept_scan_->mounts) {
        // Read after the rescan: every change the kept scan took in is
        // among these places. The settled pass told of no disk held back,
        // and under its mount table none is now: the scan is read as kept.
        const auto changed = changes_->changes_since(narrow->began, settings.notes_dir);
        auto narrowed = plan_narrowed(root_id, replace_placeholder, kept_scan_->snapshot, changed);
        if (!narrowed) {
            kept_scan_.reset();
            return std::move(narrowed).error();
        }
        if (*narrowed) return std::make_pair(std::move(**narrowed), local_scan::LocalSnapshot{});
    }
    local_scan::LocalSnapshot snapshot = std::move(kept_scan_->snapshot);
    const LentShape shape(snapshot);
    if (auto held = hold_unmounted_disks(snapshot); !held) {
        kept_scan_.reset();
        return std::move(held).error();
    }
    auto planned = plan_from(root_id, replace_placeholder, std::move(snapshot));
    if (!planned || !kept_scan_ || !shape.restore(planned->second)) {
        kept_scan_.reset();
        return planned;
    }
    kept_scan_->snapshot = std::move(planned->second);
    planned->second = {};
    return planned;
}

}  // namespace velmora::sync::engine
