// Projects, run configurations and run records: orders, row defaults, the
// stored form of variables and the save transaction.

#include "model/json.hpp"
#include "store/test_db.hpp"

namespace quorvane_core::store {
namespace {

using model::BuildType;
using model::EnvVar;
using model::InstanceRow;
using model::RunConfig;
using model::RunStatus;
using testing::StoreTest;

// A failed read is recorded by EXPECT_TRUE and then yields an empty list, so the caller's
// comparison fails too instead of the helper crashing.
std::vector<std::string> project_ids(Store& s) {
    std::vector<std::string> ids;
    auto list = s.list_projects();
    EXPECT_TRUE(list);
    for (const auto& p : list.value_or(std::vector<model::Project>{})) ids.push_back(p.id);
    return ids;
}

// Marks a default configuration with a trailing "*", so one comparison checks both the order and
// the flag.
std::vector<std::string> config_names(Store& s, std::string_view project) {
    std::vector<std::string> names;
    auto list = s.list_configs(project);
    EXPECT_TRUE(list);
    for (const auto& c : list.value_or(std::vector<RunConfig>{})) names.push_back(c.name + (c.is_default ? "*" : ""));
    return names;
}

// Fields not set here keep the RunConfig defaults, which later tests rely on, such as ready_mode
// "auto".
RunConfig cfg(std::string id, std::string project, std::string name, bool is_default) {
    RunConfig c;
    c.id = std::move(id);
    c.project_id = std::move(project);
    c.name = std::move(name);
    c.is_default = is_default;
    return c;
}

TEST_F(StoreTest, ProjectsByLastUseThenNameInByteOrder) {
    add_project("p1", "beta", "2024-05-01T10:00:00+08:00");
    add_project("p2", "alpha", "2024-05-01T10:00:00+08:00");
    add_project("p3", "Zed", "2024-05-01T10:00:00+08:00");
    add_project("p4", "old", "2024-04-01T10:00:00+08:00");
    add_project("p5", "new", "2024-05-01T10:00:00.123+08:00");
    // p5 leads because its text has '.' (0x2E) where the others have '+' (0x2B), which sorts
    // higher. The three equal times go by name in byte order, where 'Z' (0x5A) comes before 'a'
    // (0x61).
    EXPECT_EQ(project_ids(*store), (std::vector<std::string>{"p5", "p3", "p2", "p1", "p4"}));

    ASSERT_TRUE(store->touch_project("p4", "2024-06-01T00:00:00+08:00"));
    EXPECT_EQ(project_ids(*store).front(), "p4");
}

TEST_F(StoreTest, ProjectListWithRunsAgreesWithTheSeparateReads) {
    add_project("p1", "beta", "2024-05-01T10:00:00+08:00");
    add_project("p2", "alpha", "2024-05-01T10:00:00+08:00");
    add_project("p3", "old", "2024-04-01T10:00:00+08:00");
    // p2 gets no record on purpose, so the list also covers a project whose joined run columns are
    // all NULL.
    for (const char* id : {"p1", "p3"}) {
        InstanceRow r;
        r.project_id = id;
        r.instance_id = std::string("i-") + id;
        r.config_id = "c";
        // Above INT32_MAX (2147483647), so a signed 32-bit step on either read path would change
        // it.
        r.pid = 4000000000u;
        r.status = RunStatus::Running;
        r.exit_code = -15;
        r.error_message = "x";
        r.owned = true;
        ASSERT_TRUE(store->upsert_instance(r));
    }
    auto listed = store->list_projects_with_runs();
    ASSERT_TRUE(listed);
    auto projects = store->list_projects().value();
    ASSERT_EQ(listed->size(), projects.size());
    for (std::size_t i = 0; i < projects.size(); ++i) {
        EXPECT_EQ((*listed)[i].project, projects[i]);
        ASSERT_TRUE((*listed)[i].run);
        // For p2 both sides are an empty optional; for p1 and p3 this compares the shifted columns
        // of the join with a direct read, field by field.
        EXPECT_EQ(*(*listed)[i].run, store->instance(projects[i].id).value()) << projects[i].id;
    }
    EXPECT_EQ(project_ids(*store), (std::vector<std::string>{"p2", "p1", "p3"}));
}

TEST_F(StoreTest, ProjectLookupsAndDelete) {
    add_project("p1", "one");
    auto by_id = store->project("p1");
    ASSERT_TRUE(by_id && *by_id);
    EXPECT_EQ((*by_id)->path, "/src/p1");
    EXPECT_EQ((*by_id)->build_type, BuildType::Maven);
    auto by_path = store->project_by_path("/src/p1");
    ASSERT_TRUE(by_path && *by_path);
    EXPECT_EQ((*by_path)->id, "p1");
    // Missing rows are none, not failures.
    EXPECT_EQ(store->project("nope").value(), std::nullopt);
    // The differing case shows that the path comparison does not fold letters.
    EXPECT_EQ(store->project_by_path("/src/P1").value(), std::nullopt);

    ASSERT_TRUE(store->delete_project("p1"));
    EXPECT_EQ(store->project("p1").value(), std::nullopt);
    EXPECT_TRUE(store->delete_project("p1"));  // nothing left to delete is fine
}

TEST_F(StoreTest, DamagedRowsReadWithDefaults) {
    // VALUES without a column list fills the table's columns in declared order. 'ant' is no known
    // build type, and the flags 7 and 2 must both read as true.
    sql("INSERT INTO project VALUES ('p1', 'x', '/x', 'ant', 7, 't', 't', 2)");
    auto p = store->project("p1").value();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->build_type, BuildType::Jar);
    EXPECT_TRUE(p->spring_boot);
    EXPECT_TRUE(p->autostart);

    struct Case {
        const char* env_vars;
        std::vector<EnvVar> expected;
    };
    // The first three texts are rejected as a whole and read as an empty list: no JSON, an object
    // instead of an array, and an entry with "key" twice. The last is well formed and shows that
    // the fallback is not taken for good input.
    const Case cases[] = {
        {"not json", {}},
        {"{\"key\":\"A\"}", {}},
        {"[{\"key\":\"A\",\"value\":\"1\",\"secret\":false,\"hasSecret\":false,\"key\":\"B\"}]", {}},
        {"[{\"key\":\"A\",\"value\":\"1\",\"secret\":false,\"hasSecret\":false}]", {{"A", "1", false, false}}},
    };
    for (const auto& c : cases) {
        // Clears the row of the previous round, since each round inserts the same id 'c1'.
        sql("DELETE FROM run_config");
        // NULL in every optional text column, flags other than 0 and 1.
        sql("INSERT INTO run_config (id, project_id, name, env_vars, is_default, ready_mode, user_settings_override, "
            "local_repository_override) VALUES ('c1', 'p1', 'n', ?1, 5, 'whatever', 0, 3)",
            {c.env_vars});
        auto got = store->config("c1");
        // Checks two levels: the read succeeded, and it found a row. A damaged env_vars must cause
        // neither a failure nor a missing configuration.
        ASSERT_TRUE(got && *got) << c.env_vars;
        EXPECT_EQ((*got)->env_vars, c.expected) << c.env_vars;
        EXPECT_TRUE((*got)->is_default);
        // The mode is plain text to the store, so an unknown word comes back unchanged instead of
        // falling back to a default.
        EXPECT_EQ((*got)->ready_mode, "whatever");
        EXPECT_FALSE((*got)->user_settings_override);
        EXPECT_TRUE((*got)->local_repository_override);
        // The insert named neither java_home nor node_path; their NULL reads as empty text.
        EXPECT_EQ((*got)->java_home, "");
        EXPECT_EQ((*got)->node_path, "");
    }

    // 0x100000001 is 2^32 + 1, which leaves 1 in the low 32 bits; 0x1FFFFFFFF leaves 0xFFFFFFFF,
    // which is -1 as a signed value. The status 'crashed' is unknown, and any nonzero owned counts
    // as true.
    sql("INSERT INTO run_instance (project_id, instance_id, config_id, pid, os_start, status, exit_code, owned) "
        "VALUES ('p1', 'i1', 'c1', ?1, NULL, 'crashed', ?2, 9)",
        {int64_t{0x100000001}, int64_t{0x1FFFFFFFF}});
    auto i = store->instance("p1").value();
    ASSERT_TRUE(i);
    EXPECT_EQ(i->status, RunStatus::Unknown);
    EXPECT_EQ(i->pid, 1u);         // low 32 bits
    EXPECT_EQ(i->exit_code, -1);   // low 32 bits, signed
    EXPECT_EQ(i->os_start, "");
    EXPECT_EQ(i->started_at, "");
    EXPECT_TRUE(i->owned);
}

TEST_F(StoreTest, NullInRequiredColumnFailsTheRead) {
    add_project("p1");
    // SQLite only enforces NOT NULL on the declared columns; a hand-edited or
    // foreign database can still hold NULL where a text is required.
    sql("DROP TABLE run_instance");
    // Same column names, but without NOT NULL, so that the next insert can store a NULL
    // instance_id.
    sql("CREATE TABLE run_instance (project_id TEXT PRIMARY KEY, instance_id TEXT, config_id TEXT, pid INTEGER, "
        "os_start TEXT, status TEXT, started_at TEXT, stopped_at TEXT, exit_code INTEGER, error_message TEXT, owned INTEGER)");
    // project_id is set, so the join still matches and the record is really parsed; the failure
    // then comes from instance_id.
    sql("INSERT INTO run_instance (project_id, instance_id, config_id, status) VALUES ('p1', NULL, 'c', 'running')");
    auto r = store->instance("p1");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::Db);
    // Unlike the project list, this read fails as a whole on one bad row.
    EXPECT_FALSE(store->live_instances());
    // In the list only that project's record part fails.
    add_project("p2");
    auto listed = store->list_projects_with_runs();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    for (const auto& l : *listed) {
        if (l.project.id == "p1") {
            ASSERT_FALSE(l.run);
            // Both reads must report the same error text for the same damaged record.
            EXPECT_EQ(l.run.error().display(), r.error().display());
        } else {
            // p2 has no record, which is a successful read of nothing and must stay distinct from
            // p1's failure.
            EXPECT_EQ(l.run.value(), std::nullopt);
        }
    }
}

TEST_F(StoreTest, ConfigsDefaultFirstThenNameInByteOrder) {
    add_project("p1");
    add_project("p2");
    ASSERT_TRUE(store->save_config(cfg("c1", "p1", "alpha", false), true));
    ASSERT_TRUE(store->save_config(cfg("c2", "p1", "Beta", false), true));
    ASSERT_TRUE(store->save_config(cfg("c3", "p1", "zulu", true), true));
    ASSERT_TRUE(store->save_config(cfg("c4", "p2", "other", true), true));
    // zulu leads only because it is the default; the rest follow in byte order, where 'B' (0x42)
    // precedes 'a' (0x61).
    EXPECT_EQ(config_names(*store, "p1"), (std::vector<std::string>{"zulu*", "Beta", "alpha"}));

    // A new default takes the flag from the others of its project only.
    ASSERT_TRUE(store->save_config(cfg("c5", "p1", "new", true), true));
    // zulu has lost its star and drops back to its place by name, behind alpha.
    EXPECT_EQ(config_names(*store, "p1"), (std::vector<std::string>{"new*", "Beta", "alpha", "zulu"}));
    EXPECT_EQ(config_names(*store, "p2"), (std::vector<std::string>{"other*"}));
    // A non-default save leaves the existing default alone.
    ASSERT_TRUE(store->save_config(cfg("c1", "p1", "alpha2", false), false));
    EXPECT_EQ(config_names(*store, "p1"), (std::vector<std::string>{"new*", "Beta", "alpha2", "zulu"}));
}

TEST_F(StoreTest, SaveConfigRoundTripsEveryField) {
    add_project("p1");
    RunConfig c = cfg("c1", "p1", "全部", true);
    c.java_home = "/jdk";
    c.working_directory = "/w";
    c.spring_profile = "dev";
    c.jvm_args = "-Xmx1g";
    c.program_args = "--a";
    c.build_args = "-q";
    c.ready_mode = "http";
    c.ready_url = "http://127.0.0.1:8080/";
    c.jar_path = "/a.jar";
    c.maven_home = "/mvn";
    c.user_settings_file = "/s.xml";
    c.user_settings_override = true;
    c.local_repository = "/repo";
    c.local_repository_override = true;
    c.script = "dev";
    c.node_path = "/node";
    // A plain variable with a clean key, because a secret value or a padded key would be altered
    // on saving and break the equality below.
    c.env_vars = {{"A", "1", false, false}};
    ASSERT_TRUE(store->save_config(c, true));
    EXPECT_EQ(store->config("c1").value(), c);

    // Empty texts are stored as '' and never NULL.
    RunConfig empty = cfg("c1", "p1", "", false);
    // Passing false updates the existing row c1, so this also shows that the earlier texts are
    // overwritten by empty ones.
    ASSERT_TRUE(store->save_config(empty, false));
    EXPECT_EQ(count("SELECT COUNT(*) FROM run_config WHERE java_home = '' AND node_path = '' AND ready_url = '' "
                    "AND name = '' AND ready_mode = 'auto'"),
              1);
}

TEST_F(StoreTest, SecretValuesNeverReachTheDatabase) {
    add_project("p1");
    RunConfig c = cfg("c1", "p1", "n", true);
    // Covers the clean-up before storing: keys are trimmed, including the ideographic space
    // U+3000, entries with a blank key are dropped, and a secret loses its value.
    c.env_vars = {
        {" \u3000X\t", "s3cr3t-value", true, true},
        {"  ", "dropped", false, false},
        {"", "dropped too", false, false},
        {"PLAIN ", "visible", false, true},
        {"PLAIN", "again", false, false},  // duplicates are kept, in order
    };
    ASSERT_TRUE(store->save_config(c, true));
    // The last flag is false throughout, although two of the inputs had it set: it is not taken
    // over from the caller.
    const std::vector<EnvVar> expected = {
        {"X", "", true, false}, {"PLAIN", "visible", false, false}, {"PLAIN", "again", false, false}};
    EXPECT_EQ(store->config("c1").value()->env_vars, expected);
    EXPECT_EQ(stored_env(c.env_vars), expected);
    // Searches the raw column text, so a value left in the JSON would be found even if the parser
    // hid it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM run_config WHERE instr(env_vars, 's3cr3t') > 0"), 0);
}

TEST_F(StoreTest, SaveConfigFailureRollsBackTheDefaultFlags) {
    add_project("p1");
    ASSERT_TRUE(store->save_config(cfg("c1", "p1", "a", true), true));
    ASSERT_TRUE(store->save_config(cfg("c2", "p1", "b", false), true));
    // An insert of an existing id fails after the flags were cleared.
    auto r = store->save_config(cfg("c2", "p1", "dup", true), true);
    ASSERT_FALSE(r);
    // The part after the prefix is SQLite's own message, which shows that the insert was refused
    // by the primary key and not by an earlier check.
    EXPECT_EQ(r.error().display(), "数据库错误: UNIQUE constraint failed: run_config.id");
    // c1 has its star back: clearing the flags and the failed insert belong to one transaction.
    EXPECT_EQ(config_names(*store, "p1"), (std::vector<std::string>{"a*", "b"}));
    // The transaction is closed: the next save works.
    EXPECT_TRUE(store->save_config(cfg("c3", "p1", "c", false), true));
}

TEST_F(StoreTest, UpdateOfUnknownOrForeignConfigChangesNothing) {
    add_project("p1");
    add_project("p2");
    ASSERT_TRUE(store->save_config(cfg("c1", "p1", "a", false), true));
    // The id exists but belongs to p1, so an update on behalf of p2 matches no row. That counts as
    // success, as does the unknown id below.
    EXPECT_TRUE(store->save_config(cfg("c1", "p2", "hijack", false), false));
    EXPECT_TRUE(store->save_config(cfg("zz", "p1", "ghost", false), false));
    // The name is still "a", and no "ghost" row appeared: an update never turns into an insert
    // here.
    EXPECT_EQ(config_names(*store, "p1"), (std::vector<std::string>{"a"}));
}

TEST_F(StoreTest, PromoteDefault) {
    add_project("p1");
    ASSERT_TRUE(store->save_config(cfg("c1", "p1", "m", true), true));
    ASSERT_TRUE(store->save_config(cfg("c2", "p1", "z", false), true));
    ASSERT_TRUE(store->save_config(cfg("c3", "p1", "B", false), true));
    ASSERT_TRUE(store->promote_default("p1"));  // has one: untouched
    EXPECT_EQ(config_names(*store, "p1"), (std::vector<std::string>{"m*", "B", "z"}));

    sql("DELETE FROM run_config WHERE id = 'c1'");
    ASSERT_TRUE(store->promote_default("p1"));
    // With the default gone, the first by name in byte order is promoted: "B" before "z", although
    // "z" was saved earlier.
    EXPECT_EQ(config_names(*store, "p1"), (std::vector<std::string>{"B*", "z"}));

    sql("UPDATE run_config SET is_default = 1");  // several defaults stay as they are
    ASSERT_TRUE(store->promote_default("p1"));
    // Two, because c1 was deleted above and only c2 and c3 are left; promotion does not reduce
    // them to one.
    EXPECT_EQ(count("SELECT COUNT(*) FROM run_config WHERE is_default = 1"), 2);

    sql("DELETE FROM run_config");
    // Having no configuration to promote is a success, not an error.
    EXPECT_TRUE(store->promote_default("p1"));
    EXPECT_TRUE(store->list_configs("p1").value().empty());
}

TEST_F(StoreTest, UpsertInstanceReplacesTheWholeRecord) {
    add_project("p1");
    InstanceRow a;
    a.project_id = "p1";
    a.instance_id = "i1";
    a.config_id = "c1";
    a.pid = 4000000000u;  // above INT32_MAX round-trips
    a.os_start = "Tue Jan  2 03:04:05 2024";
    a.status = RunStatus::StartFailed;
    a.started_at = "2024-01-02T03:04:05+08:00";
    a.exit_code = -15;
    a.error_message = "失败";
    a.owned = true;
    ASSERT_TRUE(store->upsert_instance(a));
    EXPECT_EQ(store->instance("p1").value(), a);
    // The status is stored as its text form, and a stopped_at that was never set is stored as ''
    // and not NULL.
    EXPECT_EQ(count("SELECT COUNT(*) FROM run_instance WHERE status = 'startFailed' AND stopped_at = ''"), 1);

    // Leaves pid, exit_code, os_start and the message unset, so any value surviving from the first
    // record would show up in the comparison.
    InstanceRow b;
    b.project_id = "p1";
    b.instance_id = "i2";
    b.config_id = "c2";
    b.status = RunStatus::Stopped;
    ASSERT_TRUE(store->upsert_instance(b));
    EXPECT_EQ(store->instance("p1").value(), b);
    // Unset numbers become NULL while unset texts become ''. The count of 1 also shows that the
    // second record replaced the first.
    EXPECT_EQ(count("SELECT COUNT(*) FROM run_instance WHERE pid IS NULL AND exit_code IS NULL AND os_start = ''"), 1);
    EXPECT_EQ(store->instance("p2").value(), std::nullopt);

    // A record needs its project.
    b.project_id = "missing";
    // The project id has no row in project, so the foreign key refuses the record.
    auto r = store->upsert_instance(b);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "数据库错误: FOREIGN KEY constraint failed");
}

TEST_F(StoreTest, LiveInstancesLeaveOutIdleAndStopped) {
    const RunStatus all[] = {RunStatus::Idle,     RunStatus::Starting, RunStatus::Running,    RunStatus::Stopping,
                             RunStatus::Stopped,  RunStatus::StartFailed, RunStatus::Unknown};
    int n = 0;
    for (RunStatus s : all) {
        // A project holds one run record at a time, so each status needs a project of its own.
        std::string id = "p" + std::to_string(n++);
        add_project(id);
        InstanceRow r;
        r.project_id = id;
        r.instance_id = "i";
        r.config_id = "c";
        r.status = s;
        ASSERT_TRUE(store->upsert_instance(r));
    }
    auto live = store->live_instances();
    ASSERT_TRUE(live);
    std::set<RunStatus> seen;
    for (const auto& r : *live) seen.insert(r.status);
    // StartFailed and Unknown count as live here; Idle and Stopped are the two left out. Comparing
    // sets keeps the test independent of row order.
    EXPECT_EQ(seen, (std::set<RunStatus>{RunStatus::Starting, RunStatus::Running, RunStatus::Stopping,
                                         RunStatus::StartFailed, RunStatus::Unknown}));
}

}  // namespace
}  // namespace quorvane_core::store
