// Opening the database: connection flags, pragmas, schema and the additive
// upgrades of older databases.

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "store/sql.hpp"

namespace quorvane_core::store {

namespace {

constexpr const char* schema_text = R"(
CREATE TABLE IF NOT EXISTS project (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    path TEXT NOT NULL UNIQUE,
    build_type TEXT NOT NULL,
    spring_boot INTEGER NOT NULL,
    created_at TEXT NOT NULL,
    last_used_at TEXT NOT NULL,
    autostart INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS run_config (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES project(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    java_home TEXT,
    working_directory TEXT,
    spring_profile TEXT,
    jvm_args TEXT,
    program_args TEXT,
    build_args TEXT,
    env_vars TEXT NOT NULL,
    is_default INTEGER NOT NULL,
    ready_mode TEXT NOT NULL,
    ready_url TEXT,
    jar_path TEXT,
    maven_home TEXT,
    user_settings_file TEXT,
    user_settings_override INTEGER NOT NULL DEFAULT 0,
    local_repository TEXT,
    local_repository_override INTEGER NOT NULL DEFAULT 0,
    script TEXT,
    node_path TEXT
);
CREATE TABLE IF NOT EXISTS run_instance (
    project_id TEXT PRIMARY KEY REFERENCES project(id) ON DELETE CASCADE,
    instance_id TEXT NOT NULL,
    config_id TEXT NOT NULL,
    pid INTEGER,
    os_start TEXT,
    status TEXT NOT NULL,
    started_at TEXT,
    stopped_at TEXT,
    exit_code INTEGER,
    error_message TEXT,
    owned INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS project_group (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    sort_order INTEGER NOT NULL,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS group_member (
    group_id TEXT NOT NULL REFERENCES project_group(id) ON DELETE CASCADE,
    project_id TEXT NOT NULL UNIQUE REFERENCES project(id) ON DELETE CASCADE,
    config_id TEXT,
    sort_order INTEGER NOT NULL,
    PRIMARY KEY (group_id, project_id)
);
)";

struct Upgrade {
    const char* table;
    const char* column;
    const char* definition;
};

// Columns added after the first release, in the order they are added. The
// run_instance pair is here too: a database from before them would otherwise
// fail every read of the run records, and with it every start.
constexpr Upgrade upgrades[] = {
    {"run_config", "maven_home", "maven_home TEXT"},
    {"run_config", "user_settings_file", "user_settings_file TEXT"},
    {"run_config", "user_settings_override", "user_settings_override INTEGER NOT NULL DEFAULT 0"},
    {"run_config", "local_repository", "local_repository TEXT"},
    {"run_config", "local_repository_override", "local_repository_override INTEGER NOT NULL DEFAULT 0"},
    {"run_config", "script", "script TEXT"},
    {"run_config", "node_path", "node_path TEXT"},
    {"project", "autostart", "autostart INTEGER NOT NULL DEFAULT 0"},
    {"run_instance", "os_start", "os_start TEXT"},
    {"run_instance", "owned", "owned INTEGER NOT NULL DEFAULT 0"},
};

Status exec_batch(sqlite3* db, const char* text) {
    if (sqlite3_exec(db, text, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(sql::db_error(db));
    return {};
}

}  // namespace

void Store::Close::operator()(sql::Connection* c) const { delete c; }

Store::~Store() {
    // The last chance before the next start; SQLite's own checkpoint at close
    // is skipped while another connection is open.
    if (db_ && db_->raw() && checkpoint_owed_) checkpoint(false);
}

Result<std::vector<std::string>> Store::column_names(std::string_view table) {
    std::vector<std::string> names;
    auto st = sql::each_row(conn(), "PRAGMA table_info(" + std::string(table) + ")", {},
                            [&](const Row& r) -> Status {
                                names.push_back(r.text(1));
                                return {};
                            });
    if (!st) return fail(std::move(st.error()));
    return names;
}

namespace {

// Each ALTER stands alone (no transaction): columns added before a failure
// stay, and the next open adds only what is still missing.
Status migrate(Store& store, sqlite3* db) {
    std::string_view table;
    std::vector<std::string> names;
    for (const Upgrade& u : upgrades) {
        if (table != u.table) {
            table = u.table;
            auto n = store.column_names(table);
            if (!n) return fail(std::move(n.error()));
            names = std::move(*n);
        }
        bool present = false;
        for (const auto& n : names) present = present || n == u.column;
        if (present) continue;
        std::string alter = "ALTER TABLE " + std::string(u.table) + " ADD COLUMN " + u.definition;
        if (auto st = exec_batch(db, alter.c_str()); !st) return st;
    }
    return {};
}

}  // namespace

Result<Store> Store::open(const std::filesystem::path& path) {
    const std::string& p = path.native();
    // c_str() would silently open the path cut at the NUL.
    if (p.find('\0') != std::string::npos) return fail(Error::db("path contains a NUL character"));
    // The file is the user's alone, and SQLite gives its journals the same
    // bits. A file that cannot be made here is left for SQLite to report.
    if (int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600); fd >= 0) ::close(fd);
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(p.c_str(), &raw,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (!raw) return fail(Error::db(sqlite3_errstr(rc)));
    std::unique_ptr<sql::Connection, Close> db(new sql::Connection(raw));
    if (rc != SQLITE_OK) return fail(sql::db_error(*db));
    // The wait comes first: switching the journal mode needs the lock that
    // another program's connection may hold for a moment.
    sqlite3_busy_timeout(db->raw(), sql::busy_timeout_ms);
    // secure_delete: what a write deletes or overwrites is zeroed, not left
    // in free space where a value that must be gone could be read back.
    for (const char* pragma : {"PRAGMA foreign_keys=ON", "PRAGMA journal_mode=WAL", "PRAGMA secure_delete=ON"})
        if (auto st = exec_batch(db->raw(), pragma); !st) return fail(std::move(st.error()));
    if (auto st = exec_batch(db->raw(), schema_text); !st) return fail(std::move(st.error()));
    Store store(std::move(db));
    if (auto st = migrate(store, store.conn().raw()); !st) return fail(std::move(st.error()));
    return store;
}

Result<int64_t> Store::exec(std::string_view q, const std::vector<Value>& params) {
    return sql::exec(conn(), q, params);
}

Status Store::query(std::string_view q, const std::vector<Value>& params,
                    const std::function<Status(const Row&)>& on_row) {
    return sql::each_row(conn(), q, params, on_row);
}

Status Store::transaction(const std::function<Status()>& body) { return sql::transaction(conn(), body); }

}  // namespace quorvane_core::store
