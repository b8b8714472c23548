#pragma once
// Statement plumbing shared by the store's operations (module-internal).
// Every error text is taken from sqlite3_errmsg right after the failing call,
// before anything else (a ROLLBACK above all) can overwrite it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "error/error.hpp"
#include "store/store.hpp"

namespace quorvane_core::store::sql {

class Stmt;
class Connection;
Result<Stmt> prepare(Connection& c, std::string_view sql, const std::vector<Value>& params = {});

// The store's one connection and the statements it keeps prepared. Every
// operation's SQL is a constant of this module, so a statement is prepared
// once and reused (reset, bindings cleared) instead of parsed on every call:
// the page lists all projects every 700 ms. A statement that is still
// stepping when the same SQL is asked for again (a query run from another
// query's row) gets a fresh, unkept one. Not safe for two threads at once,
// like the Store that owns it.
class Connection {
public:
    explicit Connection(sqlite3* db) : db_(db) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // Finalizes every kept statement, then closes the connection.
    ~Connection();
    // The same, ahead of time: every later statement fails with "database is
    // closed". raw() is then null.
    void close();

    sqlite3* raw() const { return db_; }

private:
    friend class Stmt;
    friend Result<Stmt> prepare(Connection& c, std::string_view sql, const std::vector<Value>& params);
    struct Kept {
        sqlite3_stmt* stmt = nullptr;
        bool in_use = false;
    };
    // Statements beyond this many are finalized after their call: an
    // ad-hoc statement of a test must not be kept for ever.
    static constexpr std::size_t max_kept = 96;

    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    sqlite3* db_;
    std::unordered_map<std::string, Kept, TextHash, std::equal_to<>> kept_;
};

// A prepared statement for one call: a kept one is reset and handed back to
// its connection at the end, any other finalized.
class Stmt {
public:
    Stmt() = default;
    Stmt(Stmt&& o) noexcept : s_(std::exchange(o.s_, nullptr)), kept_(std::exchange(o.kept_, nullptr)) {}
    Stmt& operator=(Stmt&& o) noexcept {
        if (this != &o) {
            release();
            s_ = std::exchange(o.s_, nullptr);
            kept_ = std::exchange(o.kept_, nullptr);
        }
        return *this;
    }
    ~Stmt() { release(); }
    sqlite3_stmt* get() const { return s_; }

private:
    friend Result<Stmt> prepare(Connection& c, std::string_view sql, const std::vector<Value>& params);
    Stmt(sqlite3_stmt* s, Connection::Kept* kept) : s_(s), kept_(kept) {}
    void release();

    sqlite3_stmt* s_ = nullptr;
    Connection::Kept* kept_ = nullptr;  // null: owned, finalized at the end
};

inline Error db_error(sqlite3* db) { return Error::db(sqlite3_errmsg(db)); }
inline Error db_error(const Connection& c) { return db_error(c.raw()); }

// How long a statement waits for another connection's lock.
inline constexpr int busy_timeout_ms = 3000;

// prepare(): one statement with its parameters bound.
// True on a row, false when done.
Result<bool> step(Connection& db, sqlite3_stmt* stmt);
// Runs to the end; answers the rows changed.
Result<int64_t> exec(Connection& db, std::string_view sql, const std::vector<Value>& params = {});
Status each_row(Connection& db, std::string_view sql, const std::vector<Value>& params,
                const std::function<Status(const Row&)>& on_row);
// BEGIN DEFERRED / body / COMMIT, with ROLLBACK on any failure.
Status transaction(Connection& db, const std::function<Status()>& body);

// Rows mapped by `map` (Row -> Result<T>).
template <class T, class Map>
Result<std::vector<T>> rows(Connection& db, std::string_view q, const std::vector<Value>& params, Map map) {
    std::vector<T> out;
    auto st = each_row(db, q, params, [&](const Row& r) -> Status {
        auto v = map(r);
        if (!v) return fail(std::move(v.error()));
        out.push_back(std::move(*v));
        return {};
    });
    if (!st) return fail(std::move(st.error()));
    return out;
}

// The first row mapped by `map`, none without rows.
template <class T, class Map>
Result<std::optional<T>> first(Connection& db, std::string_view q, const std::vector<Value>& params, Map map) {
    auto all = rows<T>(db, q, params, map);
    if (!all) return fail(std::move(all.error()));
    if (all->empty()) return std::optional<T>{};
    return std::optional<T>(std::move(all->front()));
}

}  // namespace quorvane_core::store::sql
