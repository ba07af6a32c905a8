/*
 * Wraps an SQLite handle, its prepared statements and its transactions so that each is released
 * when its owner goes. A Statement is taken from the connection's kept statements or compiled,
 * then bound, stepped and read, and at its end handed back for reuse. Bind failures are remembered
 * and reported by the next step, which lets binds be chained. Transactions run as ordinary
 * statements on the same connection and roll back unless committed.
 */
#include "sync/database/connection.hpp"

#include <sqlite3.h>

#include "sync/database/statement_cache.hpp"

#include <fmt/format.h>

namespace velmora::sync::database {

namespace {

// The handle's message describes its latest call, so it is used only while its code still matches
// `rc`; otherwise the general text for the code is returned.
Error sqlite_error(sqlite3* db, int rc) {
    if (db != nullptr && sqlite3_errcode(db) == rc) return Error(sqlite3_errmsg(db));
    return Error(sqlite3_errstr(rc));
}

const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "INTEGER";
        case SQLITE_FLOAT: return "REAL";
        case SQLITE_TEXT: return "TEXT";
        case SQLITE_BLOB: return "BLOB";
        default: return "NULL";
    }
}

}  // namespace

// ---- Connection ----------------------------------------------------------

Connection::Connection() : kept_(std::make_unique<StatementCache>()) {}

// Takes ownership of `db`: close() will close it.
Connection::Connection(sqlite3* db) : db_(db), kept_(std::make_unique<StatementCache>()) {}

// The source is left with neither a handle nor a statement cache, which is why close(), prepare()
// and release() test kept_ before using it.
Connection::Connection(Connection&& other) noexcept : db_(other.db_), kept_(std::move(other.kept_)) {
    other.db_ = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept {
    // Without this test, assigning a connection to itself would close the handle it is meant to
    // keep.
    if (this != &other) {
        close();
        db_ = other.db_;
        kept_ = std::move(other.kept_);
        other.db_ = nullptr;
    }
    return *this;
}

Connection::~Connection() { close(); }

// Kept statements are cleared before the handle they belong to is closed. A Statement still in use
// does not make sqlite3_close_v2 fail: SQLite holds the handle back until that statement is
// finalized. A second call finds no handle and does nothing to it.
void Connection::close() {
    if (kept_) kept_->clear();
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
}

Status Connection::exec(const char* sql) {
    if (db_ == nullptr) return Error("database connection is closed");
    char* msg = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
    if (rc == SQLITE_OK) return {};
    // The message is SQLite's allocation, so it is copied before being freed. It may be null, and
    // then the code's general text stands in.
    std::string text = msg != nullptr ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    return Error(std::move(text));
}

Error Connection::last_error() const {
    if (db_ == nullptr) return Error("database connection is closed");
    return Error(sqlite3_errmsg(db_));
}

// ---- Statement -----------------------------------------------------------

Result<Statement> Statement::prepare(Connection& conn, std::string_view sql) {
    if (!conn.is_open()) return Error("database connection is closed");
    // A hit brings a compiled statement; a miss leaves stmt null and the text is compiled below.
    // In both cases the slot passes to the Statement, which needs it to hand the statement back.
    Connection::StatementCache::Taken taken;
    if (conn.kept_) taken = conn.kept_->take(sql);
    if (taken.stmt != nullptr) return Statement(conn, taken.stmt, taken.slot);
    sqlite3_stmt* stmt = nullptr;
    // The persistent flag tells SQLite that the statement will be kept and reused for long.
    const int rc = sqlite3_prepare_v3(conn.handle(), sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        // No Statement will exist to give the slot back, so it has to be given up here.
        Connection::StatementCache::abandon(taken.slot);
        return sqlite_error(conn.handle(), rc);
    }
    return Statement(conn, stmt, taken.slot);
}

// A null stmt_ alone marks the source as empty; release() then returns before it looks at the
// other fields.
Statement::Statement(Statement&& other) noexcept
    : conn_(other.conn_), stmt_(other.stmt_), cache_(other.cache_), slot_(other.slot_), bind_rc_(other.bind_rc_) {
    other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The statement held so far must be let go before its pointer is overwritten, or it would
        // never be handed back or finalized.
        release();
        conn_ = other.conn_;
        stmt_ = other.stmt_;
        cache_ = other.cache_;
        slot_ = other.slot_;
        bind_rc_ = other.bind_rc_;
        other.stmt_ = nullptr;
    }
    return *this;
}

Statement::~Statement() { release(); }

// Hands the statement back only if the connection is open and still owns the cache it came from.
// If the connection was closed, or moved so that its cache now belongs elsewhere, the statement is
// finalized instead. The Connection object itself must still exist, since conn_ is read here.
void Statement::release() {
    if (stmt_ == nullptr) return;
    if (conn_ != nullptr && conn_->kept_ && conn_->kept_.get() == cache_ && conn_->is_open())
        conn_->kept_->give_back(slot_, stmt_);
    else
        sqlite3_finalize(stmt_);
    stmt_ = nullptr;
}

// SQLite copies the bytes during the call, so `text` may go away right after it. Only the first
// bind failure is kept, so the error reported later is the original one.
Statement& Statement::bind(int index, std::string_view text) {
    const int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
    if (rc != SQLITE_OK && bind_rc_ == SQLITE_OK) bind_rc_ = rc;
    return *this;
}

// SQLite keeps the pointer without copying: the bytes must stay alive and unchanged until the
// parameter is bound again, reset() clears it, or the statement is done with.
Statement& Statement::bind_borrowed(int index, std::string_view text) {
    const int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    if (rc != SQLITE_OK && bind_rc_ == SQLITE_OK) bind_rc_ = rc;
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    const int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK && bind_rc_ == SQLITE_OK) bind_rc_ = rc;
    return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
    return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
    return value ? bind(index, *value) : bind_null(index);
}

Statement& Statement::bind_null(int index) {
    const int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK && bind_rc_ == SQLITE_OK) bind_rc_ = rc;
    return *this;
}

Result<bool> Statement::step() {
    // A failed bind stops the statement before it runs, so it never executes with a parameter left
    // unset by that failure.
    if (bind_rc_ != SQLITE_OK) return sqlite_error(conn_->handle(), bind_rc_);
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return sqlite_error(conn_->handle(), rc);
}

// Steps until done and drops any rows, because a statement has finished its work only once SQLite
// reports that it is done.
Status Statement::run() {
    for (;;) {
        auto more = step();
        if (!more) return std::move(more).error();
        if (!*more) return {};
    }
}

Status Statement::reset() {
    // The result is ignored because sqlite3_reset repeats the error of the last step, which step()
    // has already returned.
    sqlite3_reset(stmt_);
    // Resetting alone would keep the old values; once cleared, a parameter that is not bound again
    // is NULL.
    sqlite3_clear_bindings(stmt_);
    bind_rc_ = SQLITE_OK;
    return {};
}

// Matches the exact name, letter case included, and takes the first of several equal names.
int Statement::column(std::string_view name) const {
    const int n = sqlite3_column_count(stmt_);
    for (int i = 0; i < n; ++i) {
        const char* col = sqlite3_column_name(stmt_, i);
        if (col != nullptr && name == col) return i;
    }
    return -1;
}

Result<int> Statement::named(std::string_view name) const {
    const int col = column(name);
    if (col < 0) return Error(fmt::format("no column named {}", name));
    return col;
}

// A NULL in column 2, named "path", read as text gives "invalid column type NULL at column 2
// (path), expected TEXT".
Error Statement::column_type_error(int col, const char* wanted) const {
    const char* name = sqlite3_column_name(stmt_, col);
    return Error(fmt::format("invalid column type {} at column {} ({}), expected {}",
                             type_name(sqlite3_column_type(stmt_, col)), col,
                             name != nullptr ? name : "?", wanted));
}

Result<std::string> Statement::text(int col) const {
    auto view = text_view(col);
    if (!view) return std::move(view).error();
    return std::string(*view);
}

// The view points into SQLite's memory and ends with the next step, reset or release of the
// statement; text() makes a copy that outlives them.
Result<std::string_view> Statement::text_view(int col) const {
    // Must come before the read, since SQLite would convert other types without complaint: the
    // integer 5 would arrive as "5".
    if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) return column_type_error(col, "TEXT");
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    // Asked for after the text, so that it counts the bytes of the UTF-8 form just fetched.
    const int n = sqlite3_column_bytes(stmt_, col);
    return p != nullptr ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view();
}

// Only NULL becomes an empty optional; a value of another type is still an error.
Result<std::optional<std::string>> Statement::opt_text(int col) const {
    if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::optional<std::string>();
    auto t = text(col);
    if (!t) return std::move(t).error();
    return std::optional<std::string>(std::move(*t));
}

Result<std::optional<std::string_view>> Statement::opt_text_view(int col) const {
    if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::optional<std::string_view>();
    auto t = text_view(col);
    if (!t) return std::move(t).error();
    return std::optional<std::string_view>(*t);
}

Result<std::int64_t> Statement::integer(int col) const {
    if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) return column_type_error(col, "INTEGER");
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, col));
}

Result<std::optional<std::int64_t>> Statement::opt_integer(int col) const {
    if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::optional<std::int64_t>();
    auto v = integer(col);
    if (!v) return std::move(v).error();
    return std::optional<std::int64_t>(*v);
}

Result<std::string> Statement::text(std::string_view name) const {
    return by_name(name, [this](int col) { return text(col); });
}

Result<std::optional<std::string>> Statement::opt_text(std::string_view name) const {
    return by_name(name, [this](int col) { return opt_text(col); });
}

Result<std::int64_t> Statement::integer(std::string_view name) const {
    return by_name(name, [this](int col) { return integer(col); });
}

Result<std::optional<std::int64_t>> Statement::opt_integer(std::string_view name) const {
    return by_name(name, [this](int col) { return opt_integer(col); });
}

// ---- Transaction ---------------------------------------------------------

// Transaction control goes through the connection's kept statements: a
// pass opens and commits a transaction per request, and parsing the text
// each time costs more than the statement itself.
Result<Transaction> Transaction::begin(Connection& conn, TxMode mode) {
    // Immediate takes the write lock now, so a busy database shows up here. Deferred waits for the
    // first read or write, which may then be what fails.
    auto st = execute(conn, mode == TxMode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
    if (!st) return std::move(st).error();
    return Transaction(conn);
}

Transaction::~Transaction() { rollback(); }

Status Transaction::commit() {
    if (conn_ == nullptr) return Error("transaction already finished");
    auto st = execute(*conn_, "COMMIT");
    if (!st) {
        // A COMMIT that fails, for example on a busy database, can leave the transaction open, and
        // it would then block the next BEGIN on this connection.
        rollback();
        return st;
    }
    // Marks the transaction finished. Otherwise the destructor could roll back a later transaction
    // opened on the same connection.
    conn_ = nullptr;
    return {};
}

// Harmless to repeat: the first call clears conn_. A failing ROLLBACK is ignored, as the
// destructor has no way to report it.
void Transaction::rollback() {
    if (conn_ == nullptr) return;
    // Only when still inside the transaction: a failed COMMIT may already
    // have ended it.
    if (conn_->is_open() && sqlite3_get_autocommit(conn_->handle()) == 0) {
        (void)execute(*conn_, "ROLLBACK");
    }
    conn_ = nullptr;
}

}  // namespace velmora::sync::database
