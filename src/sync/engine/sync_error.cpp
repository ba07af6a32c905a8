/*
 * Wraps database failures as local errors and gives an error its numeric tag and printed form.
 */
#include "sync/engine/sync_error.hpp"

namespace velmora::sync::engine {

// No language is passed in, so the prefix carries both.
SyncError SyncError::from_sqlite(const Error& error) { return local("database / 資料庫: " + error.full()); }

std::uint16_t SyncError::tag() const {
    if (is_drive()) return drive().tag();
    return is_large_deletion() ? kLargeDeletionTag : kLocalTag;
}

std::ostream& operator<<(std::ostream& os, const SyncError& e) {
    if (e.is_drive()) return os << "SyncError(" << e.drive() << ")";
    // 30 deletions among 40 entries print as "SyncError(10, 30 of 40)".
    if (e.is_large_deletion())
        return os << "SyncError(10, " << e.deletion().would_delete << " of " << e.deletion().total << ")";
    return os << "SyncError(11, " << e.local_text() << ")";
}

}  // namespace velmora::sync::engine
