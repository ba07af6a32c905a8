#include "sync/database/local_cache.hpp"

#include <string_view>

namespace velmora::sync::database {

Result<LocalCache> load_local_cache(Connection& conn) {
    auto stmt = Statement::prepare(conn, "SELECT path, size, mtime_ns, sha256, md5 FROM local_cache");
    if (!stmt) return std::move(stmt).error();
    LocalCache cache;
    for (;;) {
        auto more = stmt->step();
        if (!more) return std::move(more).error();
        if (!*more) return cache;
        RowReader r(*stmt);
        std::string path = r.text(0);
        CachedHash hash{.size = r.integer(1), .mtime_ns = r.integer(2), .sha256 = r.text(3),
                        .md5 = r.text(4)};
        if (r.error()) return *r.error();
        cache.insert_or_assign(std::move(path), std::move(hash));
    }
}

Status replace_local_cache(Transaction& tx,
                           const std::vector<std::pair<std::string, CachedHash>>& rows) {
    Connection& conn = tx.connection();
    if (auto st = conn.exec("DELETE FROM local_cache"); !st) return st;
    auto stmt = Statement::prepare(conn,
        "INSERT OR REPLACE INTO local_cache(path,size,mtime_ns,sha256,md5) VALUES (?1,?2,?3,?4,?5)");
    if (!stmt) return std::move(stmt).error();
    for (const auto& [path, hash] : rows) {
        stmt->bind(1, path).bind(2, hash.size).bind(3, hash.mtime_ns).bind(4, hash.sha256).bind(5, hash.md5);
        if (auto st = stmt->run(); !st) return st;
        if (auto st = stmt->reset(); !st) return st;
    }
    return {};
}

Status update_local_cache(Transaction& tx, const LocalCache& old,
                          const std::vector<std::pair<std::string, CachedHash>>& rows) {
    Connection& conn = tx.connection();
    // The last row of a path wins, as with INSERT OR REPLACE in list order.
    std::unordered_map<std::string_view, const CachedHash*> wanted;
    wanted.reserve(rows.size());
    for (const auto& [path, hash] : rows) wanted.insert_or_assign(path, &hash);

    auto remove = Statement::prepare(conn, "DELETE FROM local_cache WHERE path = ?1");
    if (!remove) return std::move(remove).error();
    for (const auto& [path, hash] : old) {
        if (wanted.count(path)) continue;
        remove->bind(1, path);
        if (auto st = remove->run(); !st) return st;
        if (auto st = remove->reset(); !st) return st;
    }
    auto write = Statement::prepare(conn,
        "INSERT OR REPLACE INTO local_cache(path,size,mtime_ns,sha256,md5) VALUES (?1,?2,?3,?4,?5)");
    if (!write) return std::move(write).error();
    for (const auto& [path, hash] : rows) {
        if (wanted.at(path) != &hash) continue;  // a later row of the path is written instead
        auto was = old.find(path);
        if (was != old.end() && was->second == hash) continue;
        write->bind(1, path).bind(2, hash.size).bind(3, hash.mtime_ns).bind(4, hash.sha256).bind(5, hash.md5);
        if (auto st = write->run(); !st) return st;
        if (auto st = write->reset(); !st) return st;
    }
    return {};
}

Status patch_local_cache(Transaction& tx, const std::vector<std::string>& gone,
                         const std::vector<std::pair<std::string, CachedHash>>& rows) {
    Connection& conn = tx.connection();
    auto remove = Statement::prepare(conn, "DELETE FROM local_cache WHERE path = ?1");
    if (!remove) return std::move(remove).error();
    for (const std::string& path : gone) {
        remove->bind(1, path);
        if (auto st = remove->run(); !st) return st;
        if (auto st = remove->reset(); !st) return st;
    }
    auto write = Statement::prepare(conn,
        "INSERT OR REPLACE INTO local_cache(path,size,mtime_ns,sha256,md5) VALUES (?1,?2,?3,?4,?5)");
    if (!write) return std::move(write).error();
    for (const auto& [path, hash] : rows) {
        write->bind(1, path).bind(2, hash.size).bind(3, hash.mtime_ns).bind(4, hash.sha256).bind(5, hash.md5);
        if (auto st = write->run(); !st) return st;
        if (auto st = write->reset(); !st) return st;
    }
    return {};
}

}  // namespace velmora::sync::database
