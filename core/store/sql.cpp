/*
 * Runs the store's SQL through SQLite. prepare() finds the text among the connection's kept
 * statements or compiles it, binds the parameters and hands out a Stmt; exec() and each_row() step
 * that to its end, and transaction() puts BEGIN and COMMIT round a body. Row reads straight from
 * the statement, so it holds good only until the next step. A Stmt writes to its kept entry on
 * release, so it must be gone before its Connection closes.
 */
#include "store/sql.hpp"

#include <string>

namespace quorvane_core::store {

bool Row::is_null(int col) const { return sqlite3_column_type(stmt_, base_ + col) == SQLITE_NULL; }

int64_t Row::integer(int col) const { return sqlite3_column_int64(stmt_, base_ + col); }

std::string Row::text(int col) const {
    // text before bytes: the length must be that of the text form.
    const unsigned char* p = sqlite3_column_text(stmt_, base_ + col);
    if (p == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, base_ + col)));
}

Result<std::string> Row::required_text(int col) const {
    // Asked before text() converts the column: SQLite leaves the type undefined after a
    // conversion.
    if (is_null(col)) {
        const char* name = sqlite3_column_name(stmt_, base_ + col);
        return fail(Error::db(std::string("NULL in required column ") + (name ? name : std::to_string(col))));
    }
    return text(col);
}

namespace sql {

namespace {

// Whitespace alone passes, so "DELETE FROM t; " is one statement, while a trailing SQL comment
// counts as a second.
bool blank(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
}

Status bind(sqlite3* db, sqlite3_stmt* s, const std::vector<Value>& params) {
    for (size_t i = 0; i < params.size(); ++i) {
        const Value& v = params[i];
        // SQLite numbers parameters from 1: params[0] goes to ?1.
        int idx = static_cast<int>(i) + 1;
        int rc = SQLITE_OK;
        switch (v.kind) {
        case Value::Kind::Null: rc = sqlite3_bind_null(s, idx); break;
        case Value::Kind::Int: rc = sqlite3_bind_int64(s, idx, v.integer); break;
        case Value::Kind::Text:
            // c_str() is never null, so an empty text binds as '' and not NULL.
            rc = sqlite3_bind_text64(s, idx, v.text.c_str(), v.text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        if (rc != SQLITE_OK) return fail(db_error(db));
    }
    return {};
}

}  // namespace

Connection::~Connection() { close(); }

void Connection::close() {
    for (auto& [text, k] : kept_) sqlite3_finalize(k.stmt);
    kept_.clear();
    // _v2 defers the close instead of failing should a statement still be alive.
    if (db_) sqlite3_close_v2(db_);
    // Makes a second close() harmless, such as the destructor's after an explicit one.
    db_ = nullptr;
}

void Stmt::release() {
    if (!s_) return;
    if (kept_) {
        // Reset ends the statement's read of the database, so a kept
        // statement holds no lock between calls.
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
        kept_->in_use = false;
    } else {
        sqlite3_finalize(s_);
    }
    s_ = nullptr;
    kept_ = nullptr;
}

Result<Stmt> prepare(Connection& c, std::string_view q, const std::vector<Value>& params) {
    sqlite3* db = c.raw();
    if (!db) return fail(Error::db("database is closed"));
    Stmt s;
    auto kept = c.kept_.find(q);
    // A kept statement in use is in the middle of its rows; rebinding it would break the outer
    // query, so a nested call compiles its own.
    if (kept != c.kept_.end() && !kept->second.in_use) {
        kept->second.in_use = true;
        s = Stmt(kept->second.stmt, &kept->second);
    } else {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db, q.data(), static_cast<int>(q.size()), &raw, &tail) != SQLITE_OK)
            return fail(db_error(db));
        // Owned from here on, so each refusal below finalizes it on return.
        s = Stmt(raw, nullptr);
        // SQLite reports success with a null statement for blank text.
        if (!raw) return fail(Error::db("empty statement"));
        // One statement per call: a second one would silently never run.
        if (tail && !blank(std::string_view(tail, q.data() + q.size() - tail)))
            return fail(Error::db("more than one statement"));
        // A text already kept but in use is not added again. The entry's address stays valid as
        // the map grows, since unordered_map never moves its elements.
        if (kept == c.kept_.end() && c.kept_.size() < Connection::max_kept) {
            auto at = c.kept_.emplace(std::string(q), Connection::Kept{raw, true}).first;
            // Emptying s first keeps the move assignment from finalizing the statement just kept.
            s = Stmt(std::exchange(s.s_, nullptr), &at->second);
        }
    }
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(s.get()))
        return fail(Error::db("wrong number of parameters"));
    if (auto b = bind(db, s.get(), params); !b) return fail(std::move(b.error()));
    return s;
}

Result<bool> step(Connection& db, sqlite3_stmt* s) {
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return fail(db_error(db));
}

Result<int64_t> exec(Connection& db, std::string_view q, const std::vector<Value>& params) {
    auto s = prepare(db, q, params);
    if (!s) return fail(std::move(s.error()));
    for (;;) {
        auto r = step(db, s->get());
        if (!r) return fail(std::move(r.error()));
        if (!*r) break;
    }
    // SQLite leaves this count alone for statements other than INSERT, UPDATE and DELETE, so after
    // a BEGIN it is still that of an earlier write.
    return sqlite3_changes64(db.raw());
}

Status each_row(Connection& db, std::string_view q, const std::vector<Value>& params,
                const std::function<Status(const Row&)>& on_row) {
    auto s = prepare(db, q, params);
    if (!s) return fail(std::move(s.error()));
    for (;;) {
        auto r = step(db, s->get());
        if (!r) return fail(std::move(r.error()));
        if (!*r) return {};
        // A failure from on_row ends the query early; leaving the scope resets or finalizes the
        // statement.
        if (auto st = on_row(Row(s->get())); !st) return st;
    }
}

Status transaction(Connection& db, const std::function<Status()>& body) {
    // SQLite refuses a BEGIN inside an open transaction, so a nested call fails here before its
    // body runs.
    if (auto b = exec(db, "BEGIN DEFERRED"); !b) return fail(std::move(b.error()));
    Status st = body();
    if (st) {
        auto c = exec(db, "COMMIT");
        if (c) return {};
        st = fail(std::move(c.error()));
    }
    // A failed COMMIT (e.g. SQLITE_BUSY) can leave the transaction open too.
    if (sqlite3_get_autocommit(db.raw()) == 0) sqlite3_exec(db.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
    return st;
}

}  // namespace sql
}  // namespace quorvane_core::store
