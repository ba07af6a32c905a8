// The scan of the notes folder kept between passes and runs: it stands in
// for a new one only while nothing could have changed what a new one would
// find.
#include "sync/engine/engine.hpp"
#include "sync/engine/mount_points.hpp"

namespace velmora::sync::engine {

std::optional<local_scan::LocalSnapshot> SyncEngine::kept_scan(notes::ChangeFeed::Mark& began, std::string& mounts) {
    began = changes_ ? changes_->mark(settings.notes_dir) : notes::ChangeFeed::Mark{};
    mounts = read_mount_table();
    if (!kept_scan_) return std::nullopt;
    const bool stands = changes_ && !mounts.empty() && mounts == kept_scan_->mounts &&
                        std::chrono::steady_clock::now() - kept_scan_->at < KEPT_SCAN_LIFETIME &&
                        changes_->unchanged_since(kept_scan_->began, settings.notes_dir);
    if (!stands) {
        kept_scan_.reset();
        return std::nullopt;
    }
    return kept_scan_->snapshot;
}

void SyncEngine::keep_scan(const local_scan::LocalSnapshot& scanned, notes::ChangeFeed::Mark began,
                           std::string mounts) {
    ++scans_;
    if (!began.watched || mounts.empty() || !scanned.case_clashes.empty()) return;
    kept_scan_ = KeptScan{scanned, began, std::move(mounts), std::chrono::steady_clock::now()};
}

}  // namespace velmora::sync::engine
