#include "sync/database/schema.hpp"

#include <chrono>
#include <mutex>
#include <thread>

#include <sqlite3.h>

#include <string>
#include <system_error>

#include <fmt/format.h>

#include "sync/database/entries.hpp"

namespace velmora::sync::database {

namespace {

// Schema version 1: nine tables and two indexes.
constexpr const char* kSchemaV1 = R"sql(
CREATE TABLE meta (
    key   TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE entries (
    uid             TEXT PRIMARY KEY,
    kind            TEXT NOT NULL CHECK (kind IN ('file','folder')),
    local_path      TEXT NOT NULL,
    remote_id       TEXT NOT NULL UNIQUE,
    base_parent_id  TEXT NOT NULL,
    base_name       TEXT NOT NULL,
    base_sha256     TEXT,
    base_md5        TEXT,
    base_size       INTEGER,
    remote_version  INTEGER,
    remote_modified TEXT,
    last_synced_at  TEXT NOT NULL
);
CREATE INDEX entries_local_path ON entries(local_path);
CREATE TABLE remote_items (
    id        TEXT PRIMARY KEY,
    name      TEXT NOT NULL,
    parent_id TEXT,
    is_folder INTEGER NOT NULL,
    mime      TEXT NOT NULL,
    md5       TEXT,
    size      INTEGER,
    version   INTEGER,
    modified  TEXT,
    trashed   INTEGER NOT NULL DEFAULT 0,
    app_uid   TEXT,
    device    TEXT
);
CREATE INDEX remote_items_parent ON remote_items(parent_id);
CREATE TABLE local_cache (
    path     TEXT PRIMARY KEY,
    size     INTEGER NOT NULL,
    mtime_ns INTEGER NOT NULL,
    sha256   TEXT NOT NULL,
    md5      TEXT NOT NULL
);
CREATE TABLE local_moves (
    seq       INTEGER PRIMARY KEY AUTOINCREMENT,
    from_path TEXT NOT NULL,
    to_path   TEXT NOT NULL,
    at        TEXT NOT NULL
);
CREATE TABLE pending_ops (
    op_id      TEXT PRIMARY KEY,
    kind       TEXT NOT NULL,
    path       TEXT NOT NULL,
    remote_id  TEXT,
    uid        TEXT,
    attempts   INTEGER NOT NULL DEFAULT 0,
    last_error TEXT,
    created_at TEXT NOT NULL
);
CREATE TABLE conflicts (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    kind        TEXT NOT NULL,
    path        TEXT NOT NULL,
    copy_path   TEXT,
    detail      TEXT,
    device      TEXT,
    created_at  TEXT NOT NULL,
    resolved_at TEXT
);
CREATE TABLE tombstones (
    remote_id  TEXT PRIMARY KEY,
    path       TEXT NOT NULL,
    origin     TEXT NOT NULL,
    deleted_at TEXT NOT NULL
);
CREATE TABLE sync_log (
    id      INTEGER PRIMARY KEY AUTOINCREMENT,
    at      TEXT NOT NULL,
    level   TEXT NOT NULL,
    message TEXT NOT NULL
);
)sql";

// Version 2: uploads note the MD5 of the bytes they send.
constexpr const char* kSchemaV2 = R"sql(
ALTER TABLE pending_ops ADD COLUMN content_md5 TEXT;
)sql";

// Version 3: entries are found by the key of their path (letter case
// folded) through an index; the keys of existing rows are filled in by
// `fill_path_keys` before the index is made.
constexpr const char* kSchemaV3Column = R"sql(
ALTER TABLE entries ADD COLUMN path_key TEXT;
)sql";
constexpr const char* kSchemaV3Index = R"sql(
CREATE INDEX entries_path_key ON entries(path_key);
)sql";

// Version 4: a cache row also holds the inode number of the file it was
// computed from. Rows from before hold 0, which no file here has, so their
// files are hashed once more.
constexpr const char* kSchemaV4 = R"sql(
ALTER TABLE local_cache ADD COLUMN inode INTEGER NOT NULL DEFAULT 0;
)sql";

// Version 5: no query finds entries by their path as written (they are
// found by its key), so its index only cost a page change per insert.
constexpr const char* kSchemaV5 = R"sql(
DROP INDEX IF EXISTS entries_local_path;
)sql";

Status fill_path_keys(Connection& conn) {
    struct Row {
        std::int64_t rowid;
        std::string path;
    };
    auto rows = query_all<Row>(conn, "SELECT rowid, local_path FROM entries", [](const Statement& row) -> Result<Row> {
        RowReader r(row);
        Row out{r.integer(0), r.text(1)};
        if (r.error()) return *r.error();
        return out;
    });
    if (!rows) return std::move(rows).error();
    auto stmt = Statement::prepare(conn, "UPDATE entries SET path_key = ?1 WHERE rowid = ?2");
    if (!stmt) return std::move(stmt).error();
    for (const auto& row : *rows) {
        stmt->bind(1, path_key_of(row.path)).bind(2, row.rowid);
        if (auto st = stmt->run(); !st) return st;
        if (auto st = stmt->reset(); !st) return st;
    }
    return {};
}

Status migrate_to_v3(Connection& conn) {
    if (auto st = conn.exec(kSchemaV3Column); !st) return st;
    if (auto st = fill_path_keys(conn); !st) return st;
    return conn.exec(kSchemaV3Index);
}

// One step of the migration: from the version before `next` to `next`.
Status migration_step(Connection& conn, std::int64_t next) {
    switch (next) {
        case 1: return conn.exec(kSchemaV1);
        case 2: return conn.exec(kSchemaV2);
        case 3: return migrate_to_v3(conn);
        case 4: return conn.exec(kSchemaV4);
        case 5: return conn.exec(kSchemaV5);
        default: return Error(fmt::format("no migration to v{}", next));
    }
}

Result<std::int64_t> user_version(Connection& conn) {
    auto stmt = Statement::prepare(conn, "PRAGMA user_version");
    if (!stmt) return std::move(stmt).error();
    auto row = stmt->step();
    if (!row) return std::move(row).error();
    if (!*row) return Error("PRAGMA user_version returned no row");
    return stmt->integer(0);
}

Error newer_schema(std::int64_t found) {
    return Error(fmt::format("sync.db schema v{} is newer than this app (v{}); please update Velmora",
                             found, kSchemaVersion));
}

}  // namespace

Status migrate(Connection& conn) {
    auto version = user_version(conn);
    if (!version) return std::move(version).error();
    if (*version > kSchemaVersion) return newer_schema(*version);
    if (*version == kSchemaVersion || *version < 0) return {};

    // The check is repeated under the write lock: another connection opening
    // the same file at the same moment may have migrated it meanwhile.
    auto tx = Transaction::begin(conn, TxMode::Immediate);
    if (!tx) return std::move(tx).error();
    version = user_version(conn);
    if (!version) return std::move(version).error();
    if (*version > kSchemaVersion) return newer_schema(*version);
    if (*version == kSchemaVersion || *version < 0) return {};

    for (std::int64_t next = *version + 1; next <= kSchemaVersion; ++next) {
        if (auto st = migration_step(conn, next); !st)
            return std::move(st).error().context(fmt::format("migration to v{}", next));
    }
    // The value is a constant of this program, not outside input.
    const std::string set_version = fmt::format("PRAGMA user_version = {}", kSchemaVersion);
    if (auto st = conn.exec(set_version.c_str()); !st) return st;
    return tx->commit();
}

// Refuses a file of a newer version, sets the connection's pragmas and
// brings the schema up to date.
static Status set_up(Connection& conn) {
    // A file of a newer version is refused before the pragmas, which would
    // otherwise already rewrite its header (switching it to WAL).
    auto version = user_version(conn);
    if (!version) return std::move(version).error();
    if (*version > kSchemaVersion) return newer_schema(*version);

    // Temporary storage in memory: the journal of a savepoint inside a long
    // transaction (the sync's held request results) then never spills into
    // a temporary file that every later page change is written to. The
    // queries sort only small tables.
    for (const char* pragma : {"PRAGMA journal_mode = 'WAL'", "PRAGMA synchronous = 'NORMAL'",
                               "PRAGMA foreign_keys = 'ON'", "PRAGMA temp_store = 'MEMORY'"}) {
        if (auto st = conn.exec(pragma); !st) return std::move(st).error();
    }
    return migrate(conn);
}

namespace {

// SQLite keeps a count of the memory it holds, under a lock of the whole
// process taken at every allocation; nothing here reads that count. It can
// be turned off only before SQLite starts (later, SQLite refuses and keeps
// counting, which changes nothing else).
void skip_memory_count() {
    static std::once_flag once;
    std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

Result<Connection> open(const std::filesystem::path& path) {
    skip_memory_count();
    const std::string shown = path.string();
    if (shown.find('\0') != std::string::npos) {
        return Error("path contains a NUL byte").context(fmt::format("opening {}", shown));
    }
    // An absolute name never begins with "file:", so SQLite never reads the
    // path as a URI with options of its own.
    std::error_code ec;
    std::filesystem::path file = std::filesystem::absolute(path, ec);
    if (ec) return Error(ec.message()).context(fmt::format("opening {}", shown));

    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) return Error(ec.message());
    }

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(
        file.c_str(), &raw,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
        nullptr);
    Connection conn(raw);  // closes the handle on every early return
    if (rc != SQLITE_OK) {
        Error cause = raw != nullptr ? conn.last_error() : Error(sqlite3_errstr(rc));
        return std::move(cause).context(fmt::format("opening {}", shown));
    }

    if (int brc = sqlite3_busy_timeout(conn.handle(), 10'000); brc != SQLITE_OK) {
        return conn.last_error();
    }
    // Two connections setting up a new file at the same moment can get
    // SQLITE_BUSY without the busy handler being asked (the switch to WAL,
    // a lock upgrade that would deadlock). Each step is safe to repeat, so a
    // busy set-up is tried again for as long as the busy time-out allows.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        auto st = set_up(conn);
        const int code = sqlite3_errcode(conn.handle()) & 0xff;
        if (st.ok() || (code != SQLITE_BUSY && code != SQLITE_LOCKED) ||
            std::chrono::steady_clock::now() >= deadline) {
            if (!st) return std::move(st).error();
            return conn;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace velmora::sync::database
