// An owned SQLite connection, prepared statements with bound parameters,
// and transactions that roll back unless committed. Every value reaches
// SQLite as a bound parameter; SQL text is always a constant of this module.
//
// A connection keeps the statements it prepared: a statement dropped by its
// holder is reset and kept, by its SQL text, for the next prepare of the
// same text. SQLite prepares a kept statement again by itself when the
// schema changed meanwhile.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace velmora::sync::database {

// One connection to sync.db. Opened without SQLite's own mutex: one thread
// at a time uses it; a holder reached from several threads wraps it in a
// mutex. Move-only; closing happens when the holder drops it.
class Connection {
public:
    Connection();
    explicit Connection(sqlite3* db);
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    sqlite3* handle() const { return db_; }
    bool is_open() const { return db_ != nullptr; }

    // Runs a constant batch of statements without parameters
    // (transaction control, schema scripts).
    Status exec(const char* sql);

    // The connection's latest SQLite error as an Error value.
    Error last_error() const;

private:
    friend class Statement;
    class StatementCache;
    struct KeptSlot;

    // Finalises the kept statements, then closes the connection.
    void close();

    sqlite3* db_ = nullptr;
    std::unique_ptr<StatementCache> kept_;  // null when moved from
};

// A prepared statement, reset and handed back to its connection when
// dropped (see above); it must not outlive the connection. Parameters are
// numbered from 1, columns from 0.
class Statement {
public:
    static Result<Statement> prepare(Connection& conn, std::string_view sql);

    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, bool value) { return bind(index, std::int64_t{value ? 1 : 0}); }
    Statement& bind(int index, const std::optional<std::string>& text);
    Statement& bind(int index, const std::optional<std::int64_t>& value);
    Statement& bind_null(int index);

    // The same for text that stays alive and unchanged until the
    // statement's last step: SQLite reads it where it is, without a copy.
    // Other values are bound as above.
    Statement& bind_borrowed(int index, std::string_view text);
    Statement& bind_borrowed(int index, const char* text) { return bind_borrowed(index, std::string_view(text)); }
    Statement& bind_borrowed(int index, const std::string& text) { return bind_borrowed(index, std::string_view(text)); }
    Statement& bind_borrowed(int index, const std::optional<std::string>& text) {
        return text ? bind_borrowed(index, std::string_view(*text)) : bind_null(index);
    }
    template <class T>
    Statement& bind_borrowed(int index, const T& value) {
        return bind(index, value);
    }

    // One step: true when a row is ready, false when the statement is done.
    // A failed bind surfaces here.
    Result<bool> step();
    // Steps until done, ignoring rows.
    Status run();
    // Clears bindings and rewinds, to run the statement again.
    Status reset();

    // The index of a result column by name, or -1.
    int column(std::string_view name) const;

    // Typed column reads. A NULL or a value of another SQL type than the
    // one asked for is an error (the optional forms accept NULL).
    Result<std::string> text(int col) const;
    // The text without a copy: valid until the next step or reset.
    Result<std::string_view> text_view(int col) const;
    Result<std::optional<std::string>> opt_text(int col) const;
    // The same without a copy; none for NULL.
    Result<std::optional<std::string_view>> opt_text_view(int col) const;
    Result<std::int64_t> integer(int col) const;
    Result<std::optional<std::int64_t>> opt_integer(int col) const;

    // The same reads by column name.
    Result<std::string> text(std::string_view name) const;
    Result<std::optional<std::string>> opt_text(std::string_view name) const;
    Result<std::int64_t> integer(std::string_view name) const;
    Result<std::optional<std::int64_t>> opt_integer(std::string_view name) const;

private:
    Statement(Connection& conn, sqlite3_stmt* stmt, Connection::KeptSlot* slot)
        : conn_(&conn), stmt_(stmt), cache_(conn.kept_.get()), slot_(slot) {}
    // Hands the statement back to its connection's cache (or finalises it).
    void release();
    Result<int> named(std::string_view name) const;
    // Finds the column by name and reads it with `read`.
    template <class Read>
    auto by_name(std::string_view name, Read&& read) const -> decltype(read(0)) {
        auto col = named(name);
        if (!col) return std::move(col).error();
        return read(*col);
    }
    Error column_type_error(int col, const char* wanted) const;

    Connection* conn_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    // The cache it came from and its text's place there (null: none), to
    // go back to while that cache is still its connection's.
    const Connection::StatementCache* cache_ = nullptr;
    Connection::KeptSlot* slot_ = nullptr;
    int bind_rc_ = 0;  // first failed bind, reported by step()
};

// How a transaction takes the database: Deferred takes the write lock at
// its first write; Immediate takes it at once (waiting out the busy
// timeout), which is what a transaction that reads before it writes needs
// in WAL mode, where a deferred reader cannot later become the writer if
// another connection wrote in between.
enum class TxMode { Deferred, Immediate };

// An open transaction; rolled back when dropped without commit().
class Transaction {
public:
    static Result<Transaction> begin(Connection& conn, TxMode mode = TxMode::Deferred);

    Transaction(Transaction&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    Connection& connection() const { return *conn_; }
    Status commit();
    // Rolls back now; errors of the rollback are dropped.
    void rollback();

private:
    explicit Transaction(Connection& conn) : conn_(&conn) {}
    Connection* conn_;
};

// Prepares `sql` and binds `args` to ?1, ?2, ... in order; execute then
// runs it to the end (for statements that return no rows).
template <class... Args>
Result<Statement> prepare_bound(Connection& conn, std::string_view sql, const Args&... args) {
    auto stmt = Statement::prepare(conn, sql);
    if (!stmt) return stmt;
    int index = 0;
    (stmt->bind(++index, args), ...);
    return stmt;
}

// The same, binding text in place: for callers that step the statement
// to its end while `args` are alive (execute, query_all, query_one).
template <class... Args>
Result<Statement> prepare_borrowing(Connection& conn, std::string_view sql, const Args&... args) {
    auto stmt = Statement::prepare(conn, sql);
    if (!stmt) return stmt;
    int index = 0;
    (stmt->bind_borrowed(++index, args), ...);
    return stmt;
}

template <class... Args>
Status execute(Connection& conn, std::string_view sql, const Args&... args) {
    auto stmt = prepare_borrowing(conn, sql, args...);
    if (!stmt) return std::move(stmt).error();
    return stmt->run();
}

// Prepares `sql`, binds `args` and reads every row with `read`.
template <class T, class Reader, class... Args>
Result<std::vector<T>> query_all(Connection& conn, std::string_view sql, Reader&& read,
                                 const Args&... args);

// Every row of `table` read with `read` (`columns` selected), into a list
// sized to the table's row count before the first row is read: a whole
// table at a hundred thousand rows neither carries a growing list's
// unused room nor holds two copies while the list moves.
template <class T, class Reader>
Result<std::vector<T>> read_table(Connection& conn, std::string_view table, std::string_view columns,
                                  Reader&& read);

// The same, each row read in place by `fill` (a callable taking the
// statement and a default-made T, returning Status): no row is made twice.
template <class T, class Fill>
Result<std::vector<T>> read_table_in_place(Connection& conn, std::string_view table, std::string_view columns,
                                           Fill&& fill);

// Prepares `sql`, binds `args` and reads the first row with `read`, or none.
template <class T, class Reader, class... Args>
Result<std::optional<T>> query_one(Connection& conn, std::string_view sql, Reader&& read,
                                   const Args&... args);

// Runs `body` (returning Status or Result<T>) inside a transaction:
// committed when the body succeeds, rolled back when it or the commit fails.
template <class Body>
auto in_transaction(Connection& conn, TxMode mode, Body&& body) -> decltype(body()) {
    auto tx = Transaction::begin(conn, mode);
    if (!tx) return std::move(tx).error();
    auto out = body();
    if (!out) return out;  // the transaction rolls back when dropped
    if (auto st = tx->commit(); !st) return std::move(st).error();
    return out;
}

// Reads the columns of the current row one by one and keeps the first
// failure, so a row reader can read every field and check once at the end.
class RowReader {
public:
    explicit RowReader(const Statement& row) : row_(row) {}

    template <class Col> std::string text(Col col) { return take(row_.text(col)); }
    std::string_view text_view(int col) { return take(row_.text_view(col)); }
    std::optional<std::string_view> opt_text_view(int col) { return take(row_.opt_text_view(col)); }
    template <class Col> std::optional<std::string> opt_text(Col col) { return take(row_.opt_text(col)); }
    template <class Col> std::int64_t integer(Col col) { return take(row_.integer(col)); }
    template <class Col> std::optional<std::int64_t> opt_integer(Col col) { return take(row_.opt_integer(col)); }
    // An INTEGER column read as a boolean: true when non-zero.
    template <class Col> bool boolean(Col col) { return integer(col) != 0; }

    // The first failure, if any.
    const std::optional<Error>& error() const { return error_; }

private:
    template <class T>
    T take(Result<T> r) {
        if (r) return std::move(*r);
        if (!error_) error_ = std::move(r).error();
        return T{};
    }

    const Statement& row_;
    std::optional<Error> error_;
};

// Steps `stmt` to the end and reads every row with `read` (a callable
// taking the statement and returning Result<T>); the first failure ends it.
template <class T, class Reader>
Result<std::vector<T>> collect_rows(Statement& stmt, Reader&& read, std::size_t expected = 0) {
    std::vector<T> out;
    out.reserve(expected);
    for (;;) {
        auto more = stmt.step();
        if (!more) return std::move(more).error();
        if (!*more) return out;
        auto item = read(stmt);
        if (!item) return std::move(item).error();
        out.push_back(std::move(*item));
    }
}

// The first row read with `read`, or none when the statement yields none.
template <class T, class Reader>
Result<std::optional<T>> first_row(Statement& stmt, Reader&& read) {
    auto more = stmt.step();
    if (!more) return std::move(more).error();
    if (!*more) return std::optional<T>();
    auto item = read(stmt);
    if (!item) return std::move(item).error();
    return std::optional<T>(std::move(*item));
}

template <class T, class Reader, class... Args>
Result<std::vector<T>> query_all(Connection& conn, std::string_view sql, Reader&& read,
                                 const Args&... args) {
    auto stmt = prepare_borrowing(conn, sql, args...);
    if (!stmt) return std::move(stmt).error();
    return collect_rows<T>(*stmt, read);
}

template <class T, class Reader, class... Args>
Result<std::optional<T>> query_one(Connection& conn, std::string_view sql, Reader&& read,
                                   const Args&... args) {
    auto stmt = prepare_borrowing(conn, sql, args...);
    if (!stmt) return std::move(stmt).error();
    return first_row<T>(*stmt, read);
}

// The row count of `table`, to size a list read from it.
inline Result<std::size_t> count_rows(Connection& conn, std::string_view table) {
    auto count = Statement::prepare(conn, "SELECT count(*) FROM " + std::string(table));
    if (!count) return std::move(count).error();
    auto counted = count->step();
    if (!counted) return std::move(counted).error();
    auto rows = count->integer(0);
    if (!rows) return std::move(rows).error();
    return static_cast<std::size_t>(std::max<std::int64_t>(*rows, 0));
}

template <class T, class Reader>
Result<std::vector<T>> read_table(Connection& conn, std::string_view table, std::string_view columns,
                                  Reader&& read) {
    auto rows = count_rows(conn, table);
    if (!rows) return std::move(rows).error();
    auto stmt = Statement::prepare(conn, "SELECT " + std::string(columns) + " FROM " + std::string(table));
    if (!stmt) return std::move(stmt).error();
    return collect_rows<T>(*stmt, read, *rows);
}

template <class T, class Fill>
Result<std::vector<T>> read_table_in_place(Connection& conn, std::string_view table, std::string_view columns,
                                           Fill&& fill) {
    auto rows = count_rows(conn, table);
    if (!rows) return std::move(rows).error();
    auto stmt = Statement::prepare(conn, "SELECT " + std::string(columns) + " FROM " + std::string(table));
    if (!stmt) return std::move(stmt).error();
    std::vector<T> out;
    out.reserve(*rows);
    for (;;) {
        auto more = stmt->step();
        if (!more) return std::move(more).error();
        if (!*more) return out;
        if (auto st = fill(*stmt, out.emplace_back()); !st) return std::move(st).error();
    }
}

}  // namespace velmora::sync::database
