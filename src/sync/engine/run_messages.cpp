/*
 * Picks the accessor that matches the error's kind and unpacks the report's counters, leaving the
 * wording to message functions that take plain values.
 */
#include "sync/engine/run_messages.hpp"

#include "sync/engine/engine.hpp"

namespace velmora::sync::messages::Msg {

std::string sync_error(Language lang, const engine::SyncError& err) {
    if (err.is_drive()) return drive_error(lang, err.drive());
    if (err.is_large_deletion()) return large_deletion(lang, err.deletion().would_delete, err.deletion().total);
    // Reached only when both tests above fail, so local text is what remains.
    return local_error(lang, err.local_text());
}

std::string summary(Language lang, const engine::SyncReport& r) {
    return summary_counts(lang, r.uploaded, r.downloaded, r.moved, r.deleted_local, r.deleted_remote, r.conflicts);
}

}  // namespace velmora::sync::messages::Msg
