#pragma once
// Statement plumbing shared by the store's operations (module-internal).
// Every error text is taken from sqlite3_errmsg right after the failing call,
// before anything else (a ROLLBACK above all) can overwrite it.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "error/error.hpp"
#include "store/store.hpp"

namespace quorvane_core::store::sql {

struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, Finalize>;

inline Error db_error(sqlite3* db) { return Error::db(sqlite3_errmsg(db)); }

// How long a statement waits for another connection's lock.
inline constexpr int busy_timeout_ms = 3000;

// One statement with its parameters bound.
Result<Stmt> prepare(sqlite3* db, std::string_view sql, const std::vector<Value>& params = {});
// True on a row, false when done.
Result<bool> step(sqlite3* db, sqlite3_stmt* stmt);
// Runs to the end; answers the rows changed.
Result<int64_t> exec(sqlite3* db, std::string_view sql, const std::vector<Value>& params = {});
Status each_row(sqlite3* db, std::string_view sql, const std::vector<Value>& params,
                const std::function<Status(const Row&)>& on_row);
// BEGIN DEFERRED / body / COMMIT, with ROLLBACK on any failure.
Status transaction(sqlite3* db, const std::function<Status()>& body);

// Rows mapped by `map` (Row -> Result<T>).
template <class T, class Map>
Result<std::vector<T>> rows(sqlite3* db, std::string_view q, const std::vector<Value>& params, Map map) {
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
Result<std::optional<T>> first(sqlite3* db, std::string_view q, const std::vector<Value>& params, Map map) {
    auto all = rows<T>(db, q, params, map);
    if (!all) return fail(std::move(all.error()));
    if (all->empty()) return std::optional<T>{};
    return std::optional<T>(std::move(all->front()));
}

}  // namespace quorvane_core::store::sql
