// What someone who can read the data folder finds of a value once it should
// be gone: after a variable turns secret, or a configuration or project that
// carries secret variables is deleted, no file of the folder ("quorvane.db",
// its "-wal" and "-shm", anything else) holds the value's bytes.

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "store/test_db.hpp"

namespace quorvane_core::store {
namespace {

using model::EnvVar;
using model::RunConfig;
namespace fs = std::filesystem;
using testing::files_holding;
using testing::StoreTest;

const std::string project_id = "0123456789abcdef0123456789abcdef";

std::string marker() {
    std::random_device rd;
    std::string m = "qv-value-";
    for (int i = 0; i < 4; ++i) m += std::to_string(rd());
    return m;
}

RunConfig config_with(std::string id, std::vector<EnvVar> vars) {
    RunConfig c;
    c.id = std::move(id);
    c.project_id = project_id;
    c.name = "默认";
    c.is_default = true;
    c.env_vars = std::move(vars);
    return c;
}

class SecretsOnDisk : public StoreTest {
protected:
    fs::path folder() const { return db_path().parent_path(); }

    // A new database holding the project and two configurations that stay.
    void fresh() {
        store.reset();
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db_path().string() + suffix);
        StoreTest::SetUp();
        add_project(project_id);
        // Neighbours on the same pages, so that what is freed sits among live rows.
        for (const char* id : {"c-before", "c-after"})
            ASSERT_TRUE(store->save_config(config_with(id, {{"PLAIN", "neighbour", false, false}}), true));
    }

    void expect_only_in_memory(const std::string& value) {
        EXPECT_EQ(files_holding(folder(), value), std::vector<std::string>{});
    }

    const std::string value = marker();
};

struct Case {
    const char* name;
    // The configuration "c" as first stored: its value in the clear.
    std::vector<EnvVar> before;
    // Variables of a plain configuration "d" stored after "c", so its row is
    // read after the secret-bearing one; none when empty.
    std::vector<EnvVar> plain_after;
    // The change after which the value must be gone from every file.
    std::function<Status(Store&)> change;
};

TEST_F(SecretsOnDisk, NoFileKeepsAValueThatMustBeGone) {
    const std::vector<Case> cases = {
        {"a plain value marked secret",
         {{"TOKEN", value, false, false}},
         {},
         [](Store& s) { return s.save_config(config_with("c", {{"TOKEN", "", true, false}}), false); }},
        {"a value marked secret under a new name",
         {{"TOKEN", value, false, false}},
         {},
         [](Store& s) { return s.save_config(config_with("c", {{"API_TOKEN", "", true, false}}), false); }},
        {"a configuration with secret variables deleted",
         {{"TOKEN", "", true, false}, {"NOTE", value, false, false}},
         {},
         [](Store& s) { return s.delete_config("c", project_id); }},
        {"a project with secret variables deleted",
         {{"TOKEN", "", true, false}, {"NOTE", value, false, false}},
         {},
         [](Store& s) { return s.delete_project(project_id); }},
        // Any secret-bearing row of the project counts, not only the last one read.
        {"a project deleted whose plain configuration is read after the secret one",
         {{"TOKEN", "", true, false}},
         {{"NOTE", value, false, false}},
         [](Store& s) { return s.delete_project(project_id); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        ASSERT_TRUE(store->save_config(config_with("c", c.before), true));
        if (!c.plain_after.empty()) {
            ASSERT_TRUE(store->save_config(config_with("d", c.plain_after), true));
        }
        // The value is there to be found before the change.
        ASSERT_FALSE(files_holding(folder(), value).empty());
        auto done = c.change(*store);
        ASSERT_TRUE(done) << done.error().display();
        expect_only_in_memory(value);
        // Still gone once the store is closed and opened again.
        store.reset();
        auto again = Store::open(db_path());
        ASSERT_TRUE(again);
        store.emplace(std::move(*again));
        expect_only_in_memory(value);
    }
}

TEST_F(SecretsOnDisk, APlainChangeLeavesTheLogAlone) {
    fresh();
    // Only writes that hide or remove secret-bearing rows pay for the checkpoint.
    ASSERT_TRUE(store->save_config(config_with("c", {{"TOKEN", value, false, false}}), true));
    ASSERT_TRUE(store->save_config(config_with("c", {{"TOKEN", value + "2", false, false}}), false));
    EXPECT_FALSE(files_holding(folder(), value).empty());
}

// Another program reading the database keeps the log from being truncated;
// the checkpoint is then owed and made once the reader is done.
TEST_F(SecretsOnDisk, ACheckpointBlockedByAReaderIsMadeOnceItIsDone) {
    for (bool by_close : {false, true}) {
        SCOPED_TRACE(by_close ? "made at close" : "made at the next use");
        fresh();
        ASSERT_TRUE(store->save_config(config_with("c", {{"TOKEN", value, false, false}}), true));

        sqlite3* reader = nullptr;
        ASSERT_EQ(sqlite3_open_v2(db_path().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM run_config;", nullptr, nullptr, nullptr),
                  SQLITE_OK);

        std::optional<LockedStore> locked;
        locked.emplace(std::move(*store));
        store.reset();
        auto done = locked->with(
            [](Store& s) { return s.save_config(config_with("c", {{"TOKEN", "", true, false}}), false); });
        ASSERT_TRUE(done) << done.error().display();
        EXPECT_FALSE(files_holding(folder(), value).empty()) << "the reader should have held the log";

        sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
        if (by_close)
            locked.reset();
        else
            ASSERT_TRUE(locked->with([](Store& s) { return s.list_projects(); }));
        expect_only_in_memory(value);
    }
}

// The checkpoint after a write that hides a value waits for readers; the
// busy timeout it runs under stays in force for the writes after it, so one
// that meets another program's write lock waits for it instead of failing.
TEST_F(SecretsOnDisk, AWriteAfterACheckpointStillWaitsForAnotherWriter) {
    fresh();
    ASSERT_TRUE(store->save_config(config_with("c", {{"TOKEN", value, false, false}}), true));
    auto hid = store->save_config(config_with("c", {{"TOKEN", "", true, false}}), false);
    ASSERT_TRUE(hid) << hid.error().display();
    expect_only_in_memory(value);

    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(db_path().c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread release([writer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
    });
    // A plain change, whose first statement writes: a transaction that reads
    // first cannot wait for a writer (SQLite refuses the upgrade at once).
    auto next = store->save_config(config_with("c-after", {{"PLAIN", "changed", false, false}}), false);
    release.join();
    sqlite3_close(writer);
    ASSERT_TRUE(next) << next.error().display();
}

}  // namespace
}  // namespace quorvane_core::store
