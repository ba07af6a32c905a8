/*
 * Records deletions by Drive id and prunes them by age, comparing stamps as text.
 */
#include "sync/database/tombstones.hpp"

#include <chrono>
#include <limits>

#include "sync/database/time_stamp.hpp"

namespace velmora::sync::database {

Status add_tombstone(Connection& conn, const std::string& remote_id,
                     const notes::paths::RelPath& path, const std::string& origin) {
    // A repeated deletion of one id replaces its row, so its age starts again.
    return execute(conn,
                   "INSERT OR REPLACE INTO tombstones(remote_id, path, origin, deleted_at) VALUES (?1,?2,?3,?4)",
                   remote_id, path.str(), origin, now_stamp());
}

Status prune_tombstones(Connection& conn, std::int64_t days) {
    constexpr std::int64_t kDay = 86'400;
    // This bound keeps the multiplication by kDay and the subtraction below from overflowing.
    constexpr std::int64_t kMaxDays = std::numeric_limits<std::int64_t>::max() / 1000 / kDay;
    if (days > kMaxDays || days < -kMaxDays) return Error("tombstone age out of range");
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    // With 30 days at noon on 31 May, the cutoff is noon on 1 May; a stamp equal to it stays.
    const std::string cutoff = unix_time_stamp(now - days * kDay);
    return execute(conn, "DELETE FROM tombstones WHERE deleted_at < ?1", cutoff);
}

}  // namespace velmora::sync::database
