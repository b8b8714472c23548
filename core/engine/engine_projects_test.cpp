// Projects: adding real folders of every kind, duplicates, removal of running
// projects, and the small per-project operations.

#include <unistd.h>

#include "engine/test_engine.hpp"
#include "paths/paths.hpp"

namespace quorvane_core::engine::testing {
namespace {

using model::BuildType;
using model::RunStatus;

// An IDE run configuration file as the IDE shares it in ".run".
std::string ide_app(std::string_view name, std::string_view envs = "") {
    // Both arguments go in as raw text without XML escaping, so a name must be plain and envs must
    // be ready-made env elements. Leaving envs out gives an empty envs element, which is a
    // configuration without variables.
    return "<component name=\"ProjectRunConfigurationManager\">\n"
           "  <configuration default=\"false\" name=\"" +
           std::string(name) +
           "\" type=\"Application\" factoryName=\"Application\">\n"
           "    <option name=\"MAIN_CLASS_NAME\" value=\"com.example.App\" />\n"
           "    <envs>" +
           std::string(envs) +
           "</envs>\n"
           "  </configuration>\n"
           "</component>\n";
}

// Fixture whose engine gets a home folder inside the temp tree and whose two desktop actions are
// replaced by recorders, so a test can check what would have been opened without a desktop being
// touched.
class ProjectsTest : public EngineTest {
protected:
    // The base set-up comes first, before root is used and before the engine is opened.
    void SetUp() override {
        EngineTest::SetUp();
        fs::create_directories(root / "home");
        open_with_seams();
    }
    // Both home entries of the IDE environment point at the same temp folder, so the engine is not
    // handed the home of whoever runs the tests.
    void open_with_seams() {
        EngineOptions o = options();
        o.ide_env = idea::UserEnv{(root / "home").string(), std::nullopt, std::nullopt, (root / "home").string()};
        // The prefix tells which of the two seams was called, "dir " here and "file " below. Both
        // report success. They capture this fixture, so the engine must not call them after the
        // fixture is gone.
        o.open_directory = [this](const fs::path& p) -> Status {
            opened.push_back("dir " + p.string());
            return {};
        };
        o.reveal_file = [this](const fs::path& p) -> Status {
            opened.push_back("file " + p.string());
            return {};
        };
        open_engine(std::move(o));
    }

    // A project folder below the temp root with the given files.
    fs::path folder(const std::string& name, const std::map<std::string, std::string>& files) {
        // The folder is created even when files is empty, which the unrecognised-folder check
        // relies on. The canonical form is returned because tests compare it with the path the
        // engine reports, and a temp root reached through a symlink would otherwise differ.
        fs::path dir = root / "projects" / name;
        fs::create_directories(dir);
        for (const auto& [rel, body] : files) write_file(dir / rel, body);
        return fs::canonical(dir);
    }

    // A failed listing is recorded as a test failure and then yields an empty list, because an
    // ASSERT cannot be used in a function that returns a value.
    std::vector<model::RunConfig> configs_of(const std::string& id) {
        auto list = engine->list_configs(id);
        EXPECT_TRUE(list) << list.error().display();
        return list ? *list : std::vector<model::RunConfig>{};
    }

    // Counts through a store of its own rather than through the engine. A failed read gives 999,
    // which matches none of the counts the tests expect, so it cannot pass for an empty table.
    std::size_t project_rows() {
        auto s = direct_store();
        auto all = s.list_projects();
        return all ? all->size() : 999;
    }

    // Seam calls in the order they were made; nothing clears it during a test.
    std::vector<std::string> opened;
};

// One row of the table below: the files to write and what add_project should report for them. The
// last three members default to empty, so only the Node rows spell them out.
struct KindCase {
    const char* name;
    std::map<std::string, std::string> files;
    BuildType type;
    bool spring_boot;
    std::string launcher;
    // name|script|jar file name|profile, "*" marking the default
    std::vector<std::string> configs;
    std::vector<std::string> scripts = {};
    std::vector<std::string> package_scripts = {};
    std::map<std::string, std::string> script_commands = {};
};

// Flattens a configuration into one comparable string. A Spring profile "dev" on a default
// configuration with neither script nor jar gives "本地开发|||dev*"; a default one with a jar gives
// "本地开发||app.jar|*". Only the jar's file name is used, since its full path depends on the temp
// root.
std::string summary(const model::RunConfig& c) {
    return c.name + "|" + c.script + "|" + fs::path(c.jar_path).filename().string() + "|" + c.spring_profile +
           (c.is_default ? "*" : "");
}

// All cases share one engine and one database, so the projects pile up from case to case and each
// check has to pick out its own project by id.
TEST_F(ProjectsTest, AddsFoldersOfEveryKind) {
    // The Node rows show how configurations are derived: "dev" becomes the default and "start" a
    // second one, while "build" and "lint" get none and "build" is listed as a package script.
    // Without "dev", as in the yarn row, "serve" takes the default place. scripts keeps the order
    // of package.json, whereas script_commands is a map and so sorted by key. A wrapper script or
    // a yarn.lock changes the launcher.
    const std::vector<KindCase> cases = {
        {"maven",
         {{"pom.xml", "<project><parent><groupId>org.springframework.boot</groupId></parent></project>"},
          {"src/main/resources/application.yml", "spring:\n  profiles:\n    active: dev\n"}},
         BuildType::Maven, true, "mvn", {"本地开发|||dev*"}},
        {"maven-wrapper", {{"pom.xml", "<project/>"}, {"mvnw", "#!/bin/sh\n"}}, BuildType::Maven, false, "mvnw",
         {"本地开发|||*"}},
        {"gradle", {{"build.gradle", "plugins { id 'java' }\n"}}, BuildType::Gradle, false, "gradle",
         {"本地开发|||*"}},
        {"jar", {{"app.jar", "x"}}, BuildType::Jar, false, "java", {"本地开发||app.jar|*"}},
        {"node",
         {{"package.json",
           R"({"name":"web","scripts":{"dev":"vite","build":"vite build","start":"node server.js","lint":"eslint ."}})"}},
         BuildType::Node, false, "npm", {"本地开发|dev||*", "启动|start||"},
         {"dev", "build", "start", "lint"}, {"build"},
         {{"build", "vite build"}, {"dev", "vite"}, {"lint", "eslint ."}, {"start", "node server.js"}}},
        {"node-yarn", {{"package.json", R"({"scripts":{"serve":"http-server"}})"}, {"yarn.lock", ""}},
         BuildType::Node, false, "yarn", {"本地开发|serve||*"}, {"serve"}, {}, {{"serve", "http-server"}}},
        // With IDE files only the IDE's configurations, the jar filled in.
        {"jar-ide", {{"app.jar", "x"}, {".run/Worker.run.xml", ide_app("Worker")}}, BuildType::Jar, false, "java",
         {"Worker||app.jar|*"}},
        {"gradle-ide",
         {{"build.gradle", "x"}, {".run/A.run.xml", ide_app("A")}, {".run/B.run.xml", ide_app("B")}},
         BuildType::Gradle, false, "gradle", {"A|||*", "B|||"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name is also the folder name, which is why it can be compared with the project
        // name below.
        fs::path dir = folder(c.name, c.files);
        auto v = engine->add_project(dir.string());
        ASSERT_TRUE(v) << v.error().display();
        EXPECT_EQ(v->id.size(), 32u);
        EXPECT_EQ(v->name, c.name);
        EXPECT_EQ(v->path, dir.string());
        EXPECT_EQ(v->build_type, c.type);
        EXPECT_EQ(v->spring_boot, c.spring_boot);
        EXPECT_EQ(v->launcher, c.launcher);
        EXPECT_EQ(v->scripts, c.scripts);
        EXPECT_EQ(v->package_scripts, c.package_scripts);
        EXPECT_EQ(v->script_commands, c.script_commands);
        EXPECT_FALSE(v->created_at.empty());
        // A new project counts as last used at the moment it was added.
        EXPECT_EQ(v->created_at, v->last_used_at);
        EXPECT_FALSE(v->autostart);
        // A project that has never run still carries a run view, idle and tied to its id.
        EXPECT_EQ(v->run.status, RunStatus::Idle);
        EXPECT_EQ(v->run.project_id, v->id);

        // got keeps the order of the listing, so the position of the default is checked too; ids
        // is a set, so a repeated id would make it smaller than the list of configurations.
        std::vector<std::string> got;
        std::set<std::string> ids;
        for (const auto& cfg : configs_of(v->id)) {
            got.push_back(summary(cfg));
            EXPECT_EQ(cfg.project_id, v->id);
            EXPECT_EQ(cfg.id.size(), 32u);
            ids.insert(cfg.id);
            if (!cfg.jar_path.empty()) {
                // The summary holds only the file name, so the absolute path is checked here.
                EXPECT_EQ(cfg.jar_path, (dir / "app.jar").string());
            }
        }
        EXPECT_EQ(got, c.configs);
        EXPECT_EQ(ids.size(), c.configs.size());  // fresh ids, none shared

        // The list shows the same view, built afresh.
        auto list = engine->list_projects();
        ASSERT_TRUE(list) << list.error().display();
        // Comparing the whole view also shows that the timestamps come back from the store
        // unchanged.
        auto it = std::ranges::find(*list, v->id, &model::ProjectView::id);
        ASSERT_NE(it, list->end());
        EXPECT_EQ(*it, *v);
    }
}

// A Maven project whose IDE configuration carries a password: the value goes
// to the secret store only, the row keeps the key with an empty value.
TEST_F(ProjectsTest, ImportedSecretsGoToTheSecretStoreOnly) {
    fs::path dir = folder("shop", {{"pom.xml", "<project/>"},
                                   {".run/Api.run.xml", ide_app("Api", R"(<env name="DB_PASSWORD" value="pa55" />)"
                                                                       R"(<env name="LOG_LEVEL" value="debug" />)")}});
    auto v = engine->add_project(dir.string());
    ASSERT_TRUE(v) << v.error().display();
    auto list = configs_of(v->id);
    ASSERT_EQ(list.size(), 1u);
    const auto& cfg = list[0];
    EXPECT_EQ(cfg.name, "Api");
    EXPECT_TRUE(cfg.is_default);
    // The password's value is already blank in what the engine lists, with both flags set;
    // LOG_LEVEL keeps its value and has both clear.
    EXPECT_EQ(cfg.env_vars, (std::vector<model::EnvVar>{{"DB_PASSWORD", "", true, true},
                                                        {"LOG_LEVEL", "debug", false, false}}));
    // An item is keyed by configuration id, a colon and the variable name, so two configurations
    // can use the same name without clashing. Comparing the whole map also proves that LOG_LEVEL
    // was not put there.
    EXPECT_EQ(secrets->items(), (std::map<std::string, std::string, std::less<>>{{cfg.id + ":DB_PASSWORD", "pa55"}}));
    // Read past the engine, to see the row itself. The first test is for a failed read, the second
    // for a missing row.
    auto stored = direct_store().config(cfg.id);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->env_vars[0].value, "");
}

TEST_F(ProjectsTest, SameFolderUnderAnotherSpellingIsRefused) {
    fs::path dir = folder("api", {{"app.jar", "x"}});
    ASSERT_TRUE(engine->add_project(dir.string()));
    fs::create_directory_symlink(dir, root / "link");
    // In turn a trailing slash, a symlink, surrounding blanks including a tab and the ideographic
    // space U+3000, and a detour through "..". All must lead back to the one stored path, so the
    // input has to be trimmed and resolved before it is compared.
    for (const std::string& spelling :
         {dir.string() + "/", (root / "link").string(), "  " + dir.string() + "\t\u3000",
          (dir / ".." / "api").string()}) {
        SCOPED_TRACE(spelling);
        auto again = engine->add_project(spelling);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().display(), "该目录已经添加");
    }

    // A file, a missing path and a folder with nothing recognisable in it are refused with
    // messages of their own. The missing path is repeated in its message.
    auto file = engine->add_project((dir / "app.jar").string());
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().display(), "请选择项目目录");
    auto missing = engine->add_project((root / "nope").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "路径不存在: " + (root / "nope").string());
    auto empty = engine->add_project(folder("empty", {}).string());
    ASSERT_FALSE(empty);
    EXPECT_NE(empty.error().display().find("未识别为"), std::string::npos);
    // Only the very first add left a row; none of the refused ones did.
    EXPECT_EQ(project_rows(), 1u);
}

TEST_F(ProjectsTest, NameOfANonUtf8FolderIsProject) {
    // The byte E9 opens a three-byte sequence in UTF-8, and nothing follows it here, so the folder
    // name is not valid text. The folder is still accepted, under the fallback name.
    fs::path dir = root / "projects" / "caf\xE9";
    write_file(dir / "app.jar", "x");
    auto v = engine->add_project(dir.string());
    ASSERT_TRUE(v) << v.error().display();
    EXPECT_EQ(v->name, "project");
}

// A failure while writing undoes the project: no row, no secret items, and
// the folder can be added afterwards.
TEST_F(ProjectsTest, FailedAddLeavesNothingBehind) {
    // Each configuration carries one secret, so a complete add writes two items and a failed one
    // has items to take back.
    fs::path dir = folder("shop", {{"pom.xml", "<project/>"},
                                   {".run/A.run.xml", ide_app("A", R"(<env name="DB_PASSWORD" value="one" />)")},
                                   {".run/B.run.xml", ide_app("B", R"(<env name="API_KEY" value="two" />)")}});
    {
        // The block closes this store before the engine starts writing.
        auto s = direct_store();
        // The second configuration row fails: the first is already written.
        ASSERT_TRUE(raw(s).exec("CREATE TRIGGER no_b BEFORE INSERT ON run_config WHEN NEW.name = 'B' "
                           "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    }
    auto v = engine->add_project(dir.string());
    ASSERT_FALSE(v);
    // The trigger's own text reaches the user behind the database prefix.
    EXPECT_EQ(v.error().display(), "数据库错误: disk full");
    EXPECT_EQ(project_rows(), 0u);
    // Counted over the whole table, because a failed add returns no project id to look under.
    // Configuration A was inserted before B failed, so zero means that it was undone.
    int config_rows = 0;
    ASSERT_TRUE(raw(direct_store()).query("SELECT id FROM run_config", {}, [&](const store::Row&) -> Status {
        ++config_rows;
        return {};
    }));
    EXPECT_EQ(config_rows, 0);
    // A database rollback does not reach the secret store, so its items need a removal of their
    // own.
    EXPECT_TRUE(secrets->items().empty());

    // A secret store that cannot write fails before anything is stored.
    ASSERT_TRUE(raw(direct_store()).exec("DROP TRIGGER no_b"));
    // The trigger is gone by now, which leaves the secret store as the only thing that can fail.
    secrets->fail_with(Error::invalid("写入钥匙串失败: 拒绝访问"));
    auto refused = engine->add_project(dir.string());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "写入钥匙串失败: 拒绝访问");
    // Lifted again so that the add at the end can succeed.
    secrets->fail_with(std::nullopt);
    EXPECT_EQ(project_rows(), 0u);
    EXPECT_TRUE(secrets->items().empty());

    // Had the failed attempts left a row, this would be refused as a folder already added.
    auto ok = engine->add_project(dir.string());
    ASSERT_TRUE(ok) << ok.error().display();
    EXPECT_EQ(secrets->items().size(), 2u);
}

// When the second configuration's secret cannot be written, the first one's
// items are deleted again, and so are the items the failing one wrote.
class FailingSecondWrite : public secrets::SecretStore {
public:
    // The count goes up before the check, so the failing call is counted as well, and it fails
    // before anything reaches inner. Only the third call fails; later ones would work again.
    Status set(std::string_view account, std::string_view value) override {
        if (++sets == 3) return fail(Error::invalid("写入钥匙串失败"));
        return inner.set(account, value);
    }
    Result<std::optional<std::string>> get(std::string_view account) override { return inner.get(account); }
    // Removal keeps working, as the undo depends on it.
    Status remove(std::string_view account) override { return inner.remove(account); }
    // Holds what was really written, for the test to look at afterwards.
    secrets::MemorySecretStore inner;
    int sets = 0;
};

// A plain test without the fixture, because the engine has to be opened on this special secret
// store.
TEST(ProjectsAdd, PartialSecretWritesAreUndone) {
    quorvane_core::testing::TempTree tree;
    fs::path root = tree.root();
    auto store = std::make_shared<FailingSecondWrite>();
    {
        EngineOptions o;
        o.env = EngineEnv{"/usr/bin:/bin", {}};
        o.ide_env = idea::UserEnv{root.string(), std::nullopt, std::nullopt, root.string()};
        auto engine = Engine::open_at(root / "data" / "quorvane.db", store, o);
        ASSERT_TRUE(engine) << engine.error().display();
        fs::path dir = root / "shop";
        write_file(dir / "pom.xml", "<project/>");
        // The three writes are A's PASSWORD, then B's PASSWORD, then B's SECRET, which fails. One
        // finished configuration and one half-written one must both be cleaned up.
        write_file(dir / ".run/A.run.xml", ide_app("A", R"(<env name="PASSWORD" value="1" />)"));
        write_file(dir / ".run/B.run.xml",
                   ide_app("B", R"(<env name="PASSWORD" value="2" /><env name="SECRET" value="3" />)"));
        auto v = (*engine)->add_project(dir.string());
        ASSERT_FALSE(v);
        EXPECT_EQ(v.error().display(), "写入钥匙串失败");
        // Exactly three attempts: nothing is written again after the failure.
        EXPECT_EQ(store->sets, 3);
        EXPECT_TRUE(store->inner.items().empty());
        (*engine)->shutdown();
    }
}

TEST_F(ProjectsTest, TouchAutostartRevealVersionAndProfiles) {
    auto a = engine->add_project(folder("a", {{"app.jar", "x"}}).string());
    // The list is ordered by last use, so the pause makes sure the two projects get different
    // times.
    std::this_thread::sleep_for(5ms);
    auto b = engine->add_project(
        folder("b", {{"package.json", R"({"version":"1.4.2","scripts":{"dev":"vite"}})"},
                     {"src/main/resources/application-qa.yml", ""},
                     {"application-dev.properties", ""}})
            .string());
    ASSERT_TRUE(a && b);
    // Project names as listed, most recently used first.
    auto order = [&] {
        std::vector<std::string> names;
        auto list = engine->list_projects();
        EXPECT_TRUE(list);
        if (list)
            for (const auto& v : *list) names.push_back(v.name);
        return names;
    };
    EXPECT_EQ(order(), (std::vector<std::string>{"b", "a"}));
    // Without a pause the touch could get the same time as the adding of b.
    std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(engine->touch_project(a->id));
    EXPECT_EQ(order(), (std::vector<std::string>{"a", "b"}));
    auto listed = engine->list_projects();
    ASSERT_TRUE(listed && !listed->empty());
    auto touched = listed->front();
    EXPECT_NE(touched.last_used_at, a->last_used_at);
    // With the old time put back, a comparison of the whole view shows whether anything else was
    // altered.
    touched.last_used_at = a->last_used_at;
    EXPECT_EQ(touched, *a);  // nothing else changed
    EXPECT_EQ(engine->touch_project("nope").error().kind, ErrorKind::NotFound);

    auto on = engine->set_project_autostart(b->id, true);
    ASSERT_TRUE(on);
    EXPECT_TRUE(on->autostart);
    EXPECT_FALSE(engine->set_project_autostart(b->id, false)->autostart);
    EXPECT_EQ(engine->set_project_autostart("nope", true).error().kind, ErrorKind::NotFound);

    ASSERT_TRUE(engine->reveal_project(a->id));
    EXPECT_EQ(opened, (std::vector<std::string>{"dir " + a->path}));
    // The project has never run, so there is no log to show.
    auto no_log = engine->reveal_log(a->id);
    ASSERT_FALSE(no_log);
    EXPECT_EQ(no_log.error().display(), "还没有日志文件");

    auto version = engine->package_version(b->id);
    ASSERT_TRUE(version) << version.error().display();
    EXPECT_EQ(version->version, "1.4.2");
    EXPECT_EQ(engine->package_version(a->id).error().display(), "只有 Node 项目可以设置版本");
    // Profiles are gathered from the resources folder and from the project root, from .yml and
    // .properties alike, and for a Node project too.
    EXPECT_EQ(engine->list_spring_profiles(b->id).value(), (std::vector<std::string>{"dev", "qa"}));
    // No profiles is an empty list and not an error; only an unknown project is one.
    EXPECT_TRUE(engine->list_spring_profiles(a->id).value().empty());
    EXPECT_EQ(engine->list_spring_profiles("nope").error().kind, ErrorKind::NotFound);
}

TEST_F(ProjectsTest, RevealLogShowsTheCurrentRunsFile) {
    // exec replaces the shell with sleep, so the run stays alive as a single process until it is
    // stopped.
    std::string id = add_project({.script = "echo hi; exec sleep 30"});
    auto run = engine->start(id, std::nullopt, std::nullopt);
    ASSERT_TRUE(run) << run.error().display();
    ASSERT_TRUE(engine->reveal_log(id));
    // Each run logs to a file named after its instance id, in a folder named after the project.
    EXPECT_EQ(opened, (std::vector<std::string>{"file " + (data / "logs" / id / (run->instance_id + ".log")).string()}));
    ASSERT_TRUE(engine->stop(id));
}

}  // namespace
}  // namespace quorvane_core::engine::testing
