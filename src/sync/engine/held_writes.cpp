#include "sync/engine/held_writes.hpp"

namespace velmora::sync::engine {

std::function<void(BookkeepingStep)> bookkeeping_hook;

void reach(BookkeepingStep step) {
    if (bookkeeping_hook) bookkeeping_hook(step);
}

void HeldWrites::begin_holding() {
    holding_ = true;
    lost_ = false;
}

Status HeldWrites::end_holding() {
    auto committed = commit();
    holding_ = false;
    return committed;
}

Status HeldWrites::write(database::Connection& db, const std::function<Status()>& body) {
    if (!holding_) return database::in_transaction(db, database::TxMode::Deferred, body);
    if (open_) return write_nested(db, body);
    auto begun = database::Transaction::begin(db, database::TxMode::Deferred);
    if (!begun) return std::move(begun).error();
    open_.emplace(std::move(*begun));
    opened_at_ = std::chrono::steady_clock::now();
    auto written = body();
    if (!written) open_.reset();  // nothing else was held: roll it all back
    return written;
}

// Inside the held transaction, the body is a savepoint of its own, so its
// failure leaves the results held before it in place. The savepoint's
// control statements are the connection's kept ones (execute).
Status HeldWrites::write_nested(database::Connection& db, const std::function<Status()>& body) {
    if (auto st = database::execute(db, "SAVEPOINT held_write"); !st) return st;
    auto written = body();
    if (!written) (void)database::execute(db, "ROLLBACK TO held_write");
    if (auto st = database::execute(db, "RELEASE held_write"); !st && written) return st;
    return written;
}

Status HeldWrites::commit_when_due() {
    if (!open_ || std::chrono::steady_clock::now() - opened_at_ < age_limit_) return {};
    return commit();
}

Status HeldWrites::commit() {
    if (!open_) return {};
    auto committed = open_->commit();
    open_.reset();
    if (!committed) lost_ = true;
    return committed;
}

}  // namespace velmora::sync::engine
