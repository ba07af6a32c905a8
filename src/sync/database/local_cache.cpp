/*
 * Reads the digest table into a map and writes it back in one of three ways: as a full
 * replacement, as the difference from a map read earlier, or as a given list of removals and
 * additions. The three writers prepare each statement once and reuse it for their rows through the
 * two row helpers. They work on the connection of the caller's transaction, so after an error the
 * rows already changed stay changed until the caller rolls back.
 */
#include "sync/database/local_cache.hpp"

#include <string_view>

namespace velmora::sync::database {

Result<LocalCache> load_local_cache(Connection& conn) {
    auto stmt = Statement::prepare(conn, "SELECT path, size, mtime_ns, sha256, md5, inode FROM local_cache");
    if (!stmt) return std::move(stmt).error();
    LocalCache cache;
    for (;;) {
        auto more = stmt->step();
        if (!more) return std::move(more).error();
        if (!*more) return cache;
        RowReader r(*stmt);
        std::string path = r.text(0);
        const std::int64_t size = r.integer(1);
        const std::int64_t mtime_ns = r.integer(2);
        const std::string sha256 = r.text(3);
        const std::string md5 = r.text(4);
        // SQLite integers are signed, so an inode above 2^63-1 is stored negative and this cast
        // restores it: 2^64-1 is kept as -1 and comes back whole.
        const auto inode = static_cast<std::uint64_t>(r.integer(5));
        if (r.error()) return *r.error();
        // A Digest made from 65 or more characters would be silently empty, so the length is
        // tested on the text before the conversion.
        if (!Digest::fits(sha256) || !Digest::fits(md5)) continue;
        cache.insert_or_assign(std::move(path), CachedHash{size, mtime_ns, sha256, md5, inode});
    }
}

namespace {

constexpr const char* kWriteRow =
    "INSERT OR REPLACE INTO local_cache(path,size,mtime_ns,sha256,md5,inode) VALUES (?1,?2,?3,?4,?5,?6)";

// One row written with a statement prepared from kWriteRow.
Status write_row(Statement& write, std::string_view path, const CachedHash& hash) {
    write.bind(1, path).bind(2, hash.size).bind(3, hash.mtime_ns).bind(4, hash.sha256.view()).bind(5, hash.md5.view())
        .bind(6, static_cast<std::int64_t>(hash.inode));
    if (auto st = write.run(); !st) return st;
    // The statement must be reset before the next row can be bound to it. After a failed run it is
    // not reset, which does no harm because the callers then give up the statement.
    return write.reset();
}

// One path's row removed with "DELETE FROM local_cache WHERE path = ?1".
Status remove_row(Statement& remove, std::string_view path) {
    remove.bind(1, path);
    if (auto st = remove.run(); !st) return st;
    return remove.reset();
}

}  // namespace

Status replace_local_cache(Transaction& tx,
                           const std::vector<std::pair<std::string, CachedHash>>& rows) {
    Connection& conn = tx.connection();
    if (auto st = conn.exec("DELETE FROM local_cache"); !st) return st;
    auto stmt = Statement::prepare(conn, kWriteRow);
    if (!stmt) return std::move(stmt).error();
    for (const auto& [path, hash] : rows) {
        if (auto st = write_row(*stmt, path, hash); !st) return st;
    }
    return {};
}

Status update_local_cache(Transaction& tx, const LocalCache& old, const std::vector<CacheRowView>& rows) {
    Connection& conn = tx.connection();
    // The last row of a path wins, as with INSERT OR REPLACE in list order.
    std::unordered_map<std::string_view, const CachedHash*> wanted;
    wanted.reserve(rows.size());
    // The bindings refer to the elements of `rows` themselves, so each pointer marks one position
    // in the list. For a, b, a the map ends with a pointing at the third element.
    for (const auto& [path, hash] : rows) wanted.insert_or_assign(path, &hash);

    auto remove = Statement::prepare(conn, "DELETE FROM local_cache WHERE path = ?1");
    if (!remove) return std::move(remove).error();
    for (const auto& [path, hash] : old) {
        if (wanted.count(path)) continue;
        if (auto st = remove_row(*remove, path); !st) return st;
    }
    auto write = Statement::prepare(conn, kWriteRow);
    if (!write) return std::move(write).error();
    for (const auto& [path, hash] : rows) {
        // Addresses are compared, not values: two rows of one path with equal digests still differ
        // here, so just the last goes on.
        if (wanted.at(path) != &hash) continue;  // a later row of the path is written instead
        auto was = old.find(path);
        // Equality covers all five fields, so a row cached with inode 0 is written again once the
        // inode is known, even if its digests are the same.
        if (was != old.end() && was->second == hash) continue;
        if (auto st = write_row(*write, path, hash); !st) return st;
    }
    return {};
}

Status patch_local_cache(Transaction& tx, const std::vector<std::string>& gone,
                         const std::vector<std::pair<std::string, CachedHash>>& rows) {
    Connection& conn = tx.connection();
    auto remove = Statement::prepare(conn, "DELETE FROM local_cache WHERE path = ?1");
    if (!remove) return std::move(remove).error();
    // Removal comes before writing, so a path named in both lists ends up with its new row.
    for (const std::string& path : gone) {
        if (auto st = remove_row(*remove, path); !st) return st;
    }
    auto write = Statement::prepare(conn, kWriteRow);
    if (!write) return std::move(write).error();
    for (const auto& [path, hash] : rows) {
        if (auto st = write_row(*write, path, hash); !st) return st;
    }
    return {};
}

}  // namespace velmora::sync::database
