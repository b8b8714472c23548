// Opening: schema, pragmas, upgrades of older databases, keys and cascades.

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "store/test_db.hpp"

namespace quorvane_core::store {
namespace {

using testing::StoreTest;
using testing::raw;
using quorvane_core::testing::TempTree;

// "name type notnull default pk" per column, from PRAGMA table_info.
std::vector<std::string> describe(Store& s, std::string_view table) {
    std::vector<std::string> out;
    auto st = raw(s).query("SELECT name, type, \"notnull\", COALESCE(dflt_value, '-'), pk FROM pragma_table_info(?1)",
                      {table}, [&](const Row& r) -> Status {
                          out.push_back(r.text(0) + " " + r.text(1) + " " + r.text(2) + " " + r.text(3) + " " +
                                        r.text(4));
                          return {};
                      });
    // A failed query is recorded here, and the caller's comparison then runs on whatever was
    // collected.
    EXPECT_TRUE(st);
    return out;
}

// "from -> table.to on_delete" per foreign key.
std::vector<std::string> foreign_keys(Store& s, std::string_view table) {
    std::vector<std::string> out;
    // The column names are quoted because from, table and to are SQL keywords. Sorting makes the
    // expected lists independent of the order in which SQLite reports the keys.
    auto st = raw(s).query("SELECT \"from\", \"table\", \"to\", on_delete FROM pragma_foreign_key_list(?1) ORDER BY \"from\"",
                      {table}, [&](const Row& r) -> Status {
                          out.push_back(r.text(0) + " -> " + r.text(1) + "." + r.text(2) + " " + r.text(3));
                          return {};
                      });
    EXPECT_TRUE(st);
    return out;
}

TEST_F(StoreTest, FreshOpenCreatesTheFiveTablesExactly) {
    using V = std::vector<std::string>;
    // The id shows notnull 0 although it is the key: in SQLite a TEXT PRIMARY KEY does not imply
    // NOT NULL.
    EXPECT_EQ(describe(*store, "project"),
              (V{"id TEXT 0 - 1", "name TEXT 1 - 0", "path TEXT 1 - 0", "build_type TEXT 1 - 0",
                 "spring_boot INTEGER 1 - 0", "created_at TEXT 1 - 0", "last_used_at TEXT 1 - 0",
                 "autostart INTEGER 1 0 0"}));
    EXPECT_EQ(describe(*store, "run_config"),
              (V{"id TEXT 0 - 1", "project_id TEXT 1 - 0", "name TEXT 1 - 0", "java_home TEXT 0 - 0",
                 "working_directory TEXT 0 - 0", "spring_profile TEXT 0 - 0", "jvm_args TEXT 0 - 0",
                 "program_args TEXT 0 - 0", "build_args TEXT 0 - 0", "env_vars TEXT 1 - 0",
                 "is_default INTEGER 1 - 0", "ready_mode TEXT 1 - 0", "ready_url TEXT 0 - 0", "jar_path TEXT 0 - 0",
                 "maven_home TEXT 0 - 0", "user_settings_file TEXT 0 - 0", "user_settings_override INTEGER 1 0 0",
                 "local_repository TEXT 0 - 0", "local_repository_override INTEGER 1 0 0", "script TEXT 0 - 0",
                 "node_path TEXT 0 - 0"}));
    // owned has no default in a fresh table, while the upgrade adds it with DEFAULT 0, because
    // SQLite refuses to add a NOT NULL column without one. Fresh and upgraded databases therefore
    // differ in this definition.
    EXPECT_EQ(describe(*store, "run_instance"),
              (V{"project_id TEXT 0 - 1", "instance_id TEXT 1 - 0", "config_id TEXT 1 - 0", "pid INTEGER 0 - 0",
                 "os_start TEXT 0 - 0", "status TEXT 1 - 0", "started_at TEXT 0 - 0", "stopped_at TEXT 0 - 0",
                 "exit_code INTEGER 0 - 0", "error_message TEXT 0 - 0", "owned INTEGER 1 - 0"}));
    EXPECT_EQ(describe(*store, "project_group"),
              (V{"id TEXT 0 - 1", "name TEXT 1 - 0", "sort_order INTEGER 1 - 0", "created_at TEXT 1 - 0"}));
    // The last number is the position within the key, so the composite key reads 1 for group_id
    // and 2 for project_id.
    EXPECT_EQ(describe(*store, "group_member"),
              (V{"group_id TEXT 1 - 1", "project_id TEXT 1 - 2", "config_id TEXT 0 - 0", "sort_order INTEGER 1 - 0"}));

    EXPECT_EQ(foreign_keys(*store, "project"), V{});
    EXPECT_EQ(foreign_keys(*store, "run_config"), V{"project_id -> project.id CASCADE"});
    EXPECT_EQ(foreign_keys(*store, "run_instance"), V{"project_id -> project.id CASCADE"});
    EXPECT_EQ(foreign_keys(*store, "group_member"),
              (V{"group_id -> project_group.id CASCADE", "project_id -> project.id CASCADE"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 5);
    // Only the indexes the keys and UNIQUE constraints imply.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"), 0);
}

TEST_F(StoreTest, ConnectionRunsWithWalForeignKeysAndBusyTimeout) {
    std::string mode;
    ASSERT_TRUE(raw(*store).query("PRAGMA journal_mode", {}, [&](const Row& r) -> Status {
        mode = r.text(0);
        return {};
    }));
    EXPECT_EQ(mode, "wal");
    // SQLite keeps this setting per connection and not in the file, so each opening has to switch
    // it on again.
    EXPECT_EQ(count("PRAGMA foreign_keys"), 1);
    EXPECT_EQ(count("PRAGMA busy_timeout"), 3000);
}

// A database another program holds locked is waited for, also while the
// journal mode is switched at opening.
TEST(StoreOpen, WaitsForALockHeldByAnotherProgram) {
    TempTree dir;
    auto file = dir.root() / "quorvane.db";
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // The uncommitted insert keeps the file locked exclusively until the thread below commits.
    ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE t (x); BEGIN EXCLUSIVE; INSERT INTO t VALUES (1)", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    // 300 ms is well inside the 3000 ms busy timeout, so the opening has to wait but does not run
    // out of time. This thread does not touch the other connection until the join.
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    auto s = Store::open(file);
    // The join and the close come before the assertion on s: a failed ASSERT returns at once, and
    // destroying a thread that is still joinable ends the process. The connection may be closed
    // only after the thread's COMMIT is done.
    release.join();
    sqlite3_close(other);
    ASSERT_TRUE(s) << s.error().display();
}

// After close the file alone holds every row: a copy made without the
// write-ahead log opens with them.
TEST_F(StoreTest, CloseLeavesTheDatabaseFileWhole) {
    add_project("p1", "first");
    add_project("p2", "second");
    // A reader of another program must not keep the log from being copied back.
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(db_path().c_str(), &reader), SQLITE_OK);
    // The query makes the reader really open the database. It runs to its end, so the reader holds
    // no read transaction, only an open connection, which is enough for SQLite to skip its own
    // checkpoint when the store closes.
    ASSERT_EQ(sqlite3_exec(reader, "SELECT COUNT(*) FROM project", nullptr, nullptr, nullptr), SQLITE_OK);
    store->close();
    // The store object outlives close(), and calls on it must then return an error instead of
    // using the closed connection.
    auto after = store->list_projects();
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().display(), "数据库错误: database is closed");

    auto copy = dir / "copy" / "quorvane.db";
    std::filesystem::create_directories(copy.parent_path());
    // Only the main file is copied. Rows still sitting in the write-ahead log would be missing
    // from the copy.
    std::filesystem::copy_file(db_path(), copy);
    // The reader is closed only after the copy. As the last connection it would copy the log back
    // itself and hide a store that had not done so.
    sqlite3_close(reader);
    auto opened = Store::open(copy);
    ASSERT_TRUE(opened) << opened.error().display();
    auto listed = opened->list_projects();
    ASSERT_TRUE(listed) << listed.error().display();
    std::vector<std::string> names;
    for (const auto& p : *listed) names.push_back(p.name);
    // The order of the list is not what is tested here.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"first", "second"}));
}

TEST_F(StoreTest, ReopeningKeepsRowsAndAddsNothing) {
    add_project("p1");
    auto before = describe(*store, "run_config");
    // Destroys the first store, so the next opening starts from the file alone.
    store.reset();
    auto again = Store::open(db_path());
    ASSERT_TRUE(again) << again.error().display();
    // The checks below go through the fixture's store, so the reopened one takes its place.
    store.emplace(std::move(*again));
    EXPECT_EQ(describe(*store, "run_config"), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM project"), 1);
}

TEST_F(StoreTest, CascadesAndUniqueConstraints) {
    add_project("p1");
    add_project("p2");
    sql("INSERT INTO run_config (id, project_id, name, env_vars, is_default, ready_mode) VALUES ('c1', 'p1', 'a', '[]', 1, 'auto')");
    sql("INSERT INTO run_instance (project_id, instance_id, config_id, status, owned) VALUES ('p1', 'i1', 'c1', 'running', 1)");
    sql("INSERT INTO project_group (id, name, sort_order, created_at) VALUES ('g1', 'G', 1, 't'), ('g2', 'H', 2, 't')");
    sql("INSERT INTO group_member (group_id, project_id, sort_order) VALUES ('g1', 'p1', 1), ('g1', 'p2', 2)");

    // A project is in at most one group, also across groups; no two projects share a folder.
    EXPECT_FALSE(raw(*store).exec("INSERT INTO group_member (group_id, project_id, sort_order) VALUES ('g2', 'p1', 1)"));
    // The id p3 is new as well, which leaves the path already used by p1 as the one conflict.
    auto dup = raw(*store).exec("INSERT INTO project (id, name, path, build_type, spring_boot, created_at, last_used_at) "
                           "VALUES ('p3', 'x', '/src/p1', 'jar', 0, 't', 't')");
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().display(), "数据库错误: UNIQUE constraint failed: project.path");

    // Removes p1's configuration, its run record and its membership through the cascades. The
    // membership of p2 is the one row left.
    sql("DELETE FROM project WHERE id = 'p1'");
    EXPECT_EQ(count("SELECT COUNT(*) FROM run_config"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM run_instance"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM group_member"), 1);
    // Deleting a group takes its memberships along but not the projects in them, so p2 survives.
    sql("DELETE FROM project_group WHERE id = 'g1'");
    EXPECT_EQ(count("SELECT COUNT(*) FROM group_member"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM project"), 1);
}

// Runs a batch on a plain connection, as an older release left the file.
void write_raw(const std::filesystem::path& file, const char* batch) {
    sqlite3* db = nullptr;
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    int rc = sqlite3_exec(db, batch, nullptr, nullptr, &err);
    // EXPECT and not ASSERT, so that the message and the connection are released even when the
    // batch fails. Freeing a null message is allowed.
    EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

TEST(StoreUpgrade, OlderDatabaseGainsExactlyTheMissingColumns) {
    TempTree dir;
    auto file = dir.root() / "quorvane.db";
    // The gaps in run_config are scattered: user_settings_file and both local_repository columns
    // exist, while maven_home, user_settings_override, script and node_path do not. The upgrade
    // therefore has to test each column by itself and cannot stop at the first one it finds. The
    // group tables are absent too and come from the schema's CREATE TABLE IF NOT EXISTS.
    write_raw(file, R"(
        CREATE TABLE project (id TEXT PRIMARY KEY, name TEXT NOT NULL, path TEXT NOT NULL UNIQUE,
            build_type TEXT NOT NULL, spring_boot INTEGER NOT NULL, created_at TEXT NOT NULL,
            last_used_at TEXT NOT NULL);
        CREATE TABLE run_config (id TEXT PRIMARY KEY,
            project_id TEXT NOT NULL REFERENCES project(id) ON DELETE CASCADE, name TEXT NOT NULL,
            java_home TEXT, working_directory TEXT, spring_profile TEXT, jvm_args TEXT, program_args TEXT,
            build_args TEXT, env_vars TEXT NOT NULL, is_default INTEGER NOT NULL, ready_mode TEXT NOT NULL,
            ready_url TEXT, jar_path TEXT, user_settings_file TEXT, local_repository TEXT,
            local_repository_override INTEGER NOT NULL DEFAULT 0);
        CREATE TABLE run_instance (project_id TEXT PRIMARY KEY REFERENCES project(id) ON DELETE CASCADE,
            instance_id TEXT NOT NULL, config_id TEXT NOT NULL, pid INTEGER, status TEXT NOT NULL,
            started_at TEXT, stopped_at TEXT, exit_code INTEGER, error_message TEXT);
        INSERT INTO project VALUES ('p1', 'old', '/src/old', 'maven', 1, 't0', 't1');
        INSERT INTO run_config (id, project_id, name, env_vars, is_default, ready_mode)
            VALUES ('c1', 'p1', 'cfg', '[]', 1, 'auto');
        INSERT INTO run_instance VALUES ('p1', 'i1', 'c1', 4242, 'running', 't2', '', NULL, '');
    )");

    auto s = Store::open(file);
    ASSERT_TRUE(s) << s.error().display();
    using V = std::vector<std::string>;
    // ALTER TABLE appends, so an upgraded table has its columns in another order than a fresh one.
    // Statements on it must name their columns and not rely on position.
    V config_cols = {"id", "project_id", "name", "java_home", "working_directory", "spring_profile", "jvm_args",
                     "program_args", "build_args", "env_vars", "is_default", "ready_mode", "ready_url", "jar_path",
                     "user_settings_file", "local_repository", "local_repository_override",
                     // added, in the order of the upgrade list
                     "maven_home", "user_settings_override", "script", "node_path"};
    EXPECT_EQ(s->column_names("run_config"), config_cols);
    EXPECT_EQ(s->column_names("project").value().back(), "autostart");
    EXPECT_EQ(s->column_names("run_instance"),
              (V{"project_id", "instance_id", "config_id", "pid", "status", "started_at", "stopped_at", "exit_code",
                 "error_message", "os_start", "owned"}));

    // Old rows read with the defaults of the new columns.
    auto p = s->project("p1");
    // The first test is that the read succeeded, the second that a row was found.
    ASSERT_TRUE(p && *p);
    EXPECT_FALSE((*p)->autostart);
    auto c = s->config("c1");
    ASSERT_TRUE(c && *c);
    EXPECT_FALSE((*c)->user_settings_override);
    // script was added without a default, so the old row holds NULL there, which reads as an empty
    // string.
    EXPECT_EQ((*c)->script, "");
    // The record has status 'running', so it is among the live ones; before the upgrade this read
    // would have failed on the missing columns.
    auto live = s->live_instances();
    ASSERT_TRUE(live) << live.error().display();
    ASSERT_EQ(live->size(), 1u);
    EXPECT_EQ((*live)[0].pid, 4242u);
    EXPECT_EQ((*live)[0].os_start, "");
    EXPECT_FALSE((*live)[0].owned);

    // Assigning an error destroys the Store held in s, and its connection with it.
    s = fail(Error::db("closed"));  // close before reopening
    auto again = Store::open(file);
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(again->column_names("run_config"), config_cols);
    // Nine original columns plus os_start and owned make 11. The second opening must find them all
    // present, since adding one again would fail as a duplicate column.
    EXPECT_EQ(again->column_names("run_instance").value().size(), 11u);
}

TEST(StoreOpen, FailuresAreDbErrors) {
    TempTree dir;
    struct Case {
        const char* what;
        std::filesystem::path path;
        std::string display;
    };
    // The stream is a temporary, so the file is written out and closed by the end of this
    // statement, before any opening reads it.
    std::ofstream(dir.root() / "garbage.db") << std::string(4096, 'x');
    // The explicit length of 6 keeps the NUL in the name; a plain literal would end at "a". For
    // the missing folder, the store's attempt to create the file fails without a report and
    // SQLite's own message comes through. The garbage file is refused only once a statement reads
    // its header, not when the connection is made.
    const Case cases[] = {
        {"missing folder", dir.root() / "no" / "such" / "quorvane.db", "数据库错误: unable to open database file"},
        {"embedded NUL", dir.root() / std::string("a\0b.db", 6), "数据库错误: path contains a NUL character"},
        {"not a database", dir.root() / "garbage.db", "数据库错误: file is not a database"},
    };
    for (const auto& c : cases) {
        auto s = Store::open(c.path);
        ASSERT_FALSE(s) << c.what;
        EXPECT_EQ(s.error().kind, ErrorKind::Db) << c.what;
        EXPECT_EQ(s.error().display(), c.display) << c.what;
    }
    // The truncated name must not have been created instead.
    EXPECT_FALSE(std::filesystem::exists(dir.root() / "a"));
}

}  // namespace
}  // namespace quorvane_core::store
