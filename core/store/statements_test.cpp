// The engine's own statements: binding, one statement per call, the
// transaction helper and the store lock.

#include <sqlite3.h>

#include <thread>

#include "store/test_db.hpp"

namespace quorvane_core::store {
namespace {

using testing::StoreTest;
using testing::raw;

TEST_F(StoreTest, ExecBindsValuesAndCountsChangedRows) {
    add_project("p1");
    add_project("p2");
    auto r = raw(*store).exec("UPDATE project SET autostart = ?1 WHERE id = ?2", {true, "p1"});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 1);
    EXPECT_EQ(raw(*store).exec("UPDATE project SET autostart = ?1 WHERE id = ?2", {true, "zz"}).value(), 0);
    EXPECT_EQ(raw(*store).exec("DELETE FROM project", {}).value(), 2);

    // Empty text stays text, an empty optional and nullptr are NULL.
    sql("CREATE TABLE t (a, b, c, d)");
    sql("INSERT INTO t VALUES (?1, ?2, ?3, ?4)",
        {std::string_view{}, std::optional<std::string>{}, nullptr, std::optional<uint32_t>{4000000000u}});
    std::string kinds;
    ASSERT_TRUE(raw(*store).query("SELECT typeof(a), typeof(b), typeof(c), d FROM t", {}, [&](const Row& row) -> Status {
        kinds = row.text(0) + "," + row.text(1) + "," + row.text(2) + "," + std::to_string(row.integer(3));
        return {};
    }));
    EXPECT_EQ(kinds, "text,null,null,4000000000");
}

TEST_F(StoreTest, StatementMisuseIsRefused) {
    add_project("p1");
    struct Case {
        const char* sql;
        std::vector<Value> params;
    };
    const Case cases[] = {
        // A second statement would silently never run.
        {"DELETE FROM project WHERE id = ?1; DELETE FROM project", {"p1"}},
        // An unbound parameter would silently be NULL.
        {"DELETE FROM project WHERE id = ?1 OR name = ?2", {"p1"}},
        {"DELETE FROM project WHERE id = ?1", {"p1", "extra"}},
        {"   ", {}},
        {"DELETE FROM nowhere", {}},
    };
    for (const auto& c : cases) {
        auto r = raw(*store).exec(c.sql, c.params);
        ASSERT_FALSE(r) << c.sql;
        EXPECT_EQ(r.error().kind, ErrorKind::Db) << c.sql;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM project"), 1);
    // Outside input in a parameter is data, never SQL.
    EXPECT_EQ(raw(*store).exec("DELETE FROM project WHERE id = ?1", {"p1' OR '1'='1"}).value(), 0);
}

TEST_F(StoreTest, QueryStopsAtTheCallersFailure) {
    for (const char* p : {"p1", "p2", "p3"}) add_project(p);
    int seen = 0;
    auto st = raw(*store).query("SELECT id FROM project", {}, [&](const Row&) -> Status {
        if (++seen == 2) return fail(Error::invalid("enough"));
        return {};
    });
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().display(), "enough");
    EXPECT_EQ(seen, 2);
}

TEST_F(StoreTest, ReusedStatementsStartAfreshAndNestAndLeaveNothingOpen) {
    for (const char* p : {"p1", "p2", "p3"}) add_project(p);
    const char* q = "SELECT id FROM project WHERE id <> ?1 ORDER BY id";
    auto ids = [&](std::string_view skip, int stop_after) {
        std::string seen;
        (void)raw(*store).query(q, {skip}, [&](const Row& r) -> Status {
            seen += r.text(0);
            if (static_cast<int>(seen.size()) / 2 == stop_after) return fail(Error::invalid("enough"));
            return {};
        });
        return seen;
    };
    // A call that stopped early leaves no cursor behind for the next one,
    // and the next one's parameter is its own.
    EXPECT_EQ(ids("p9", 1), "p1");
    EXPECT_EQ(ids("p1", 0), "p2p3");
    // The same statement run from inside its own rows.
    std::string pairs;
    ASSERT_TRUE(raw(*store).query(q, {"p2"}, [&](const Row& outer) -> Status {
        return raw(*store).query(q, {outer.text(0)}, [&](const Row& inner) -> Status {
            pairs += outer.text(0) + inner.text(0) + " ";
            return {};
        });
    }));
    EXPECT_EQ(pairs, "p1p2 p1p3 p3p1 p3p2 ");
    // Another connection can truncate the log: no kept statement still
    // holds a read of the database.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db_path().c_str(), &other), SQLITE_OK);
    int log = -1, copied = -1;
    EXPECT_EQ(sqlite3_wal_checkpoint_v2(other, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &log, &copied), SQLITE_OK);
    sqlite3_close(other);
    // Closing finalizes them: the connection really closes and takes its
    // write-ahead log with it.
    store.reset();
    EXPECT_FALSE(fs::exists(fs::path(db_path().string() + "-wal")));
}

TEST_F(StoreTest, TransactionCommitsOrRollsBackWithTheFirstError) {
    ASSERT_TRUE(raw(*store).transaction([&]() -> Status {
        add_project("p1");
        add_project("p2");
        return {};
    }));
    EXPECT_EQ(count("SELECT COUNT(*) FROM project"), 2);

    // A statement failure: its own text survives the rollback.
    auto failed = raw(*store).transaction([&]() -> Status {
        add_project("p3");
        auto r = raw(*store).exec("INSERT INTO project (id) VALUES ('p4')");
        if (!r) return fail(std::move(r.error()));
        return {};
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "数据库错误: NOT NULL constraint failed: project.name");
    // A failure of the caller's own also rolls back.
    auto refused = raw(*store).transaction([&]() -> Status {
        add_project("p5");
        return fail(Error::invalid("no"));
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(count("SELECT COUNT(*) FROM project"), 2);

    // A deferred constraint makes COMMIT itself fail; the transaction must not stay open.
    sql("CREATE TABLE child (p TEXT REFERENCES project(id) DEFERRABLE INITIALLY DEFERRED)");
    auto commit = raw(*store).transaction([&]() -> Status {
        auto r = raw(*store).exec("INSERT INTO child VALUES ('ghost')");
        if (!r) return fail(std::move(r.error()));
        return {};
    });
    ASSERT_FALSE(commit);
    EXPECT_EQ(commit.error().display(), "数据库错误: FOREIGN KEY constraint failed");
    EXPECT_EQ(count("SELECT COUNT(*) FROM child"), 0);
    EXPECT_TRUE(raw(*store).transaction([] { return Status{}; }));
}

TEST_F(StoreTest, BusyDatabaseFailsAfterTheTimeoutWithoutLeavingATransaction) {
    add_project("p1");
    ASSERT_TRUE(store->save_config({.id = "c1", .project_id = "p1", .name = "a", .is_default = true}, true));
    // Another connection (another program) holds the write lock.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db_path().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA busy_timeout=0; BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto r = store->save_config({.id = "c2", .project_id = "p1", .name = "b", .is_default = true}, true);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "数据库错误: database is locked");
    auto configs = store->list_configs("p1").value();
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_TRUE(configs[0].is_default);
    EXPECT_TRUE(store->save_config({.id = "c2", .project_id = "p1", .name = "b"}, true));
}

TEST_F(StoreTest, LockedStoreSerialisesWholeOperations) {
    add_project("p1");
    LockedStore locked(std::move(*store));
    store.reset();
    // Each thread reads and writes back under one hold; without the lock the
    // increments would interleave and get lost (and the connection, opened
    // without SQLite's mutex, would be used by two threads at once).
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                auto s = locked.lock();
                int64_t n = 0;
                (void)raw(*s).query("SELECT spring_boot FROM project WHERE id = 'p1'", {}, [&](const Row& r) -> Status {
                    n = r.integer(0);
                    return {};
                });
                (void)raw(*s).exec("UPDATE project SET spring_boot = ?1 WHERE id = 'p1'", {n + 1});
            }
        });
    for (auto& t : threads) t.join();
    int64_t total = locked.with([](Store& s) {
        int64_t n = 0;
        (void)raw(s).query("SELECT spring_boot FROM project", {}, [&](const Row& r) -> Status {
            n = r.integer(0);
            return {};
        });
        return n;
    });
    EXPECT_EQ(total, 200);
}

}  // namespace
}  // namespace quorvane_core::store
