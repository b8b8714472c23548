#pragma once
// The SQLite store: the one connection to "quorvane.db", its schema and
// upgrades, and one operation per query the engine needs.
//
// Locking. A Store is NOT safe for two threads at once (the connection is
// opened without SQLite's own mutex). Hold it in a LockedStore and reach it
// only through LockedStore::with / LockedStore::lock, which keep the store
// lock for the whole operation, its transaction included:
//
//     LockedStore store{std::move(*opened)};
//     auto cfg = store.with([&](Store& s) { return s.config(id); });
//     {
//         auto s = store.lock();            // one hold for several calls
//         if (auto r = s->save_config(c, false); !r) return r;
//         if (auto r = s->promote_default(c.project_id); !r) return r;
//     }
//
// Every statement of the program lives in this module, behind a named
// operation; the raw sqlite3 handle never leaves it. Never hold the store
// lock while taking the run service's instance-map lock.
//
// Values that must be gone. The connection runs with secure_delete, so what
// a write deletes or overwrites is zeroed in the file; but the write-ahead
// log ("quorvane.db-wal") keeps earlier images of every changed page until a
// checkpoint copies the log back and resets it. So each write that hides a
// value (save_config making a variable secret) or deletes a row carrying
// secret variables (delete_config, delete_project) ends with a checkpoint
// that truncates the log. While another program reads the database the log
// cannot be truncated: the checkpoint is then owed and made at the next use
// of the store (LockedStore) or at the latest when it closes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "model/records.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace quorvane_core::store {

namespace testing {
class RawStatements;
}
namespace sql {
class Connection;
}

// A row of project_group.
struct StoredGroup {
    std::string id;
    std::string name;
    int64_t sort_order = 0;
    std::string created_at;
    bool operator==(const StoredGroup&) const = default;
};

// A row of group_member; config_id is empty when the column is NULL.
struct StoredMember {
    std::string group_id;
    std::string project_id;
    std::string config_id;
    int64_t sort_order = 0;
    bool operator==(const StoredMember&) const = default;
};

// A project with its run record (none when it never ran or was forgotten).
// A record that cannot be read fails only its own project's part.
struct ListedProject {
    model::Project project;
    Result<std::optional<model::InstanceRow>> run;
};

// A parameter bound to ?N of a statement. Text is always bound as text
// (an empty text stays empty, never NULL); integers and flags as 64-bit
// integers; nullptr or an empty optional as NULL.
struct Value {
    enum class Kind { Null, Int, Text };
    Kind kind = Kind::Null;
    int64_t integer = 0;
    std::string text;

    Value(std::nullptr_t) {}
    template <class I>
        requires std::is_integral_v<I>
    Value(I v) : kind(Kind::Int), integer(static_cast<int64_t>(v)) {}
    Value(std::string_view v) : kind(Kind::Text), text(v) {}
    Value(const char* v) : kind(Kind::Text), text(v) {}
    Value(const std::string& v) : kind(Kind::Text), text(v) {}
    template <class T>
    Value(const std::optional<T>& v) : Value(nullptr) {
        if (v) *this = Value(*v);
    }
};

// The current row of a query, read by column position.
class Row {
public:
    explicit Row(sqlite3_stmt* stmt, int base = 0) : stmt_(stmt), base_(base) {}
    // The columns from `first` on, read as a row of their own: the second
    // table's part of a join.
    Row from(int first) const { return Row(stmt_, base_ + first); }
    bool is_null(int col) const;
    int64_t integer(int col) const;  // NULL reads as 0
    std::string text(int col) const;  // NULL reads as ""
    // Db error "column N is NULL" when the column holds NULL.
    Result<std::string> required_text(int col) const;

private:
    sqlite3_stmt* stmt_;
    int base_;
};

// The stored form of a configuration's variables: blank keys dropped, keys
// trimmed, secret values blanked, has_secret false. No secret value ever
// reaches the database.
std::vector<model::EnvVar> stored_env(const std::vector<model::EnvVar>& vars);

class Store {
public:
    // Opens (creating when missing) the database at `path`: foreign keys on,
    // WAL journal, secure_delete, busy timeout 3000 ms, schema, upgrades. Db error on any
    // failure (also for a path holding a NUL); nothing half-open is returned.
    static Result<Store> open(const std::filesystem::path& path);

    Store(Store&&) noexcept = default;
    Store& operator=(Store&&) noexcept = default;
    ~Store();

    // Projects.
    // Most recently used first, then by name (byte order).
    Result<std::vector<model::Project>> list_projects();
    // The same list, each project with its run record, in one query.
    Result<std::vector<ListedProject>> list_projects_with_runs();
    Result<std::optional<model::Project>> project(std::string_view id);
    Result<std::optional<model::Project>> project_by_path(std::string_view path);
    // Inserts the project row, then its configurations (each as save_config
    // with is_new). Should any fail, the row this call inserted is deleted
    // again (its configurations go by cascade); a row of a concurrent add of
    // the same path has another id and stays.
    Status add_project(const model::Project& p, const std::vector<model::RunConfig>& configs);
    Status touch_project(std::string_view id, std::string_view time);
    // False when no project has the id.
    Result<bool> set_project_autostart(std::string_view id, bool enabled);
    // Configurations, run record and membership go by cascade. Checkpoints
    // when a configuration of the project had secret variables.
    Status delete_project(std::string_view id);

    // Run configurations.
    // The default first, then by name (byte order).
    Result<std::vector<model::RunConfig>> list_configs(std::string_view project_id);
    Result<std::optional<model::RunConfig>> config(std::string_view id);
    // One transaction. With is_default set, every configuration of
    // c.project_id loses the flag first. An update of an id that does not
    // exist (or belongs to another project) changes nothing and succeeds, so
    // the caller must check existence and owner under the SAME store-lock
    // hold, or the project can be left without a default. An insert of an
    // existing id fails and is rolled back. An update that changes the
    // variables of a configuration left with secret ones checkpoints: its
    // earlier variables may have held a value in the clear.
    Status save_config(const model::RunConfig& c, bool is_new);
    // Makes the first configuration by name the default when the project has none.
    Status promote_default(std::string_view project_id);
    // One transaction: members bound to the configuration fall back to the
    // default, the row goes, and project_id gets a default again if it lost
    // it. Checkpoints when the row had secret variables.
    Status delete_config(std::string_view id, std::string_view project_id);

    // Run records (one per project).
    Result<std::optional<model::InstanceRow>> instance(std::string_view project_id);
    // Records whose status may still have a live process (not idle/stopped).
    Result<std::vector<model::InstanceRow>> live_instances();
    // Inserts or replaces the project's record whole.
    Status upsert_instance(const model::InstanceRow& r);
    Status delete_instance(std::string_view project_id);

    // Groups and members.
    // By sort order, then name.
    Result<std::vector<StoredGroup>> list_groups();
    Result<std::optional<StoredGroup>> group(std::string_view id);
    // Goes after the largest sort order (1 for the first group).
    Status insert_group(std::string_view id, std::string_view name, std::string_view created_at);
    // False when no group has the id.
    Result<bool> rename_group(std::string_view id, std::string_view name);
    Result<bool> delete_group(std::string_view id);
    // By sort order, then project id.
    Result<std::vector<StoredMember>> list_members(std::string_view group_id);
    Result<std::optional<StoredMember>> member_of_project(std::string_view project_id);
    // One transaction. Puts the project at the end of the group (moving it
    // from another group), or for a member of this group only sets config_id
    // when one is given (trimmed; blank means none). Invalid "未找到分组",
    // NotFound for a missing project.
    Status attach_member(std::string_view group_id, std::string_view project_id,
                         std::optional<std::string_view> config_id);
    // config_id trimmed; blank or none stores NULL. Invalid "该项目不在这个分组里"
    // when no member row matched.
    Status set_member_config(std::string_view group_id, std::string_view project_id,
                             std::optional<std::string_view> config_id);
    // False when the project was no member of the group.
    Result<bool> remove_member(std::string_view group_id, std::string_view project_id);
    // One transaction; numbers the members 1, 2, 3, ... in the given order.
    // Invalid "未找到分组"; Invalid "成员顺序不完整" unless the list is exactly a
    // permutation of the members' project ids.
    Status reorder_members(std::string_view group_id, const std::vector<std::string>& project_ids);

    // The names of a table's columns in table order (PRAGMA table_info).
    // `table` must be a constant of this program, never outside input.
    Result<std::vector<std::string>> column_names(std::string_view table);

    // Copies the write-ahead log into the database file and closes the
    // connection, so that the file alone holds everything (a copy of
    // "quorvane.db" is whole). Every later operation fails with the Db
    // error "database is closed".
    void close();

    // True while a checkpoint that must truncate the log is owed.
    bool checkpoint_owed() const { return checkpoint_owed_; }
    // Makes an owed checkpoint when no reader holds the log any more;
    // without waiting for one. Nothing when none is owed.
    void settle_checkpoint();

private:
    friend class testing::RawStatements;
    // Ad-hoc statements, for the tests' own set-up only (through
    // testing::RawStatements): `sql` is one statement whose parameters are
    // numbered ?1, ?2, ...
    Result<int64_t> exec(std::string_view sql, const std::vector<Value>& params = {});
    Status query(std::string_view sql, const std::vector<Value>& params,
                 const std::function<Status(const Row&)>& on_row);
    Status transaction(const std::function<Status()>& body);

    struct Close {
        void operator()(sql::Connection* c) const;
    };
    explicit Store(std::unique_ptr<sql::Connection, Close> db) : db_(std::move(db)) {}
    sql::Connection& conn() { return *db_; }
    // Copies the log into the file and truncates it; owed when a reader of
    // another connection keeps it. `wait` lets the busy timeout run first.
    void checkpoint(bool wait);

    std::unique_ptr<sql::Connection, Close> db_;
    bool checkpoint_owed_ = false;
};

// The engine's store lock together with the one Store it guards.
class LockedStore {
public:
    explicit LockedStore(Store store) : store_(std::move(store)) {}
    LockedStore(const LockedStore&) = delete;
    LockedStore& operator=(const LockedStore&) = delete;

    // Runs f(Store&) with the lock held for the whole call.
    template <class F>
    auto with(F&& f) -> std::invoke_result_t<F, Store&> {
        std::lock_guard<std::mutex> hold(mu_);
        store_.settle_checkpoint();
        return std::forward<F>(f)(store_);
    }

    // The lock held for as long as the returned object lives.
    class Access {
    public:
        Store* operator->() const { return store_; }
        Store& operator*() const { return *store_; }

    private:
        friend class LockedStore;
        Access(std::mutex& mu, Store& s) : hold_(mu), store_(&s) {}
        std::unique_lock<std::mutex> hold_;
        Store* store_;
    };
    Access lock() {
        Access a(mu_, store_);
        store_.settle_checkpoint();
        return a;
    }

    // Store::close under the lock: a user on another thread finishes first.
    void close() {
        std::lock_guard<std::mutex> hold(mu_);
        store_.close();
    }

private:
    std::mutex mu_;
    Store store_;
};

}  // namespace quorvane_core::store
