// Run configurations: secret values only in the secret store, copies, and
// deletion with rows before keyring items.

#include <cstdlib>
#include <random>

#include "engine/test_engine.hpp"
#include "secrets/keyring.hpp"
#include "store/test_db.hpp"

namespace quorvane_core::engine::testing {
namespace {

using model::EnvVar;
using model::RunConfig;
using Items = std::map<std::string, std::string, std::less<>>;

// Gives each test an open engine and one project. That project already has its own default
// configuration, so a list after one save holds two, with the saved one at index 1 unless it took
// over the default.
class ConfigsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        open_engine();
        project = add_project();
    }

    // Builds a configuration as an editor would submit it: an empty id asks for a new one, a given
    // id edits that one. The ready mode is blank on purpose, so that saving has to fill in "auto".
    RunConfig edited(std::vector<EnvVar> vars, std::string id = {}) {
        RunConfig c;
        c.id = std::move(id);
        c.project_id = project;
        c.name = "联调";
        c.ready_mode = " ";
        c.env_vars = std::move(vars);
        return c;
    }
    RunConfig saved(const RunConfig& c) {
        auto r = engine->save_config(c);
        // The error is read only when the check fails, as gtest evaluates the streamed message
        // only then. A check that ends the function cannot be used here because the helper returns
        // a value, so a failed save yields an empty configuration and the test goes on.
        EXPECT_TRUE(r) << r.error().display();
        return r ? *r : RunConfig{};
    }
    // Reads the row past the engine, to show what the database itself holds rather than what the
    // engine presents.
    std::vector<EnvVar> stored_vars(const std::string& id) {
        auto c = direct_store().config(id);
        EXPECT_TRUE(c && *c);
        return c && *c ? (*c)->env_vars : std::vector<EnvVar>{};
    }

    std::string project;
};

TEST_F(ConfigsTest, SecretValuesLiveOnlyInTheSecretStore) {
    // The variable fields are key, value, secret and has_secret. The first key is padded to show
    // trimming, and the third consists of a space and an ideographic space, so it is blank after
    // trimming and the variable is dropped.
    RunConfig c = saved(edited({{" TOKEN ", " s3cr3t ", true, false},
                                {"MODE", "dev", false, false},
                                {" \u3000", "dropped", false, false}}));
    EXPECT_EQ(c.id.size(), 32u);
    EXPECT_EQ(c.ready_mode, "auto");
    EXPECT_FALSE(c.is_default);  // the helper's configuration stays the default
    // The value comes back empty and has_secret true. The row checked below keeps has_secret
    // false, since the flag is worked out from the secret store when a configuration is presented.
    EXPECT_EQ(c.env_vars, (std::vector<EnvVar>{{"TOKEN", "", true, true}, {"MODE", "dev", false, false}}));
    EXPECT_EQ(secrets->items(), (Items{{c.id + ":TOKEN", " s3cr3t "}}));  // stored untrimmed
    EXPECT_EQ(stored_vars(c.id), (std::vector<EnvVar>{{"TOKEN", "", true, false}, {"MODE", "dev", false, false}}));

    // Saved again with the secret left empty: the item stays as it was.
    RunConfig again = edited({{"TOKEN", "", true, false}, {"MODE", "prod", false, false}}, c.id);
    // An empty value for a secret means "unchanged", which lets an editor that never sees the
    // value save the other fields.
    EXPECT_EQ(saved(again).env_vars[1].value, "prod");
    EXPECT_EQ(secrets->items(), (Items{{c.id + ":TOKEN", " s3cr3t "}}));

    // Unmarked: the item goes and the value is stored. Removed: its item goes.
    RunConfig plain = saved(edited({{"TOKEN", "visible", false, false}, {"PW", "x", true, false}}, c.id));
    // Leaving the secret mark off moves the value into the row, and the TOKEN item disappears in
    // the same save that adds PW.
    EXPECT_EQ(plain.env_vars[0], (EnvVar{"TOKEN", "visible", false, false}));
    EXPECT_EQ(secrets->items(), (Items{{c.id + ":PW", "x"}}));
    saved(edited({}, c.id));
    EXPECT_TRUE(secrets->items().empty());

    // The list presents; an item deleted elsewhere shows hasSecret false.
    saved(edited({{"PW", "x", true, false}}, c.id));
    // Removed straight from the secret store, so the engine learns of it only when it next looks.
    ASSERT_TRUE(secrets->remove(c.id + ":PW"));
    auto list = engine->list_configs(project);
    ASSERT_TRUE(list) << list.error().display();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1].env_vars, (std::vector<EnvVar>{{"PW", "", true, false}}));
    // A store that cannot be read is not the same as a missing item: the whole list fails with the
    // store's error instead of showing has_secret false.
    secrets->fail_with(Error::invalid("读取钥匙串失败: 已锁定"));
    auto locked = engine->list_configs(project);
    // Cleared before the assertions, so the store works again whichever way they go.
    secrets->fail_with(std::nullopt);
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().display(), "读取钥匙串失败: 已锁定");
}

TEST_F(ConfigsTest, SaveRefusals) {
    struct Case {
        const char* what;
        std::function<void(RunConfig&)> change;
        std::string text;
    };
    // Supplies a real configuration id that belongs to a different project, so the refusal is
    // about ownership and not about an unknown id.
    const std::string other = add_project({.name = "other"});
    const std::vector<Case> cases = {
        {"duplicate keys after trimming",
         [](RunConfig& c) { c.env_vars = {{" A", "1", false, false}, {"A\t", "2", false, false}}; },
         "环境变量重复: A"},
        {"secret without value or item", [](RunConfig& c) { c.env_vars = {{" KEY ", "", true, false}}; },
         "请填写环境变量 KEY 的秘密值"},
        {"blank name", [](RunConfig& c) { c.name = " \u3000"; }, "配置名称不能为空"},
        {"configuration of another project", [&](RunConfig& c) { c.id = configs[other]; },
         "配置不属于该项目"},
        {"unknown configuration", [](RunConfig& c) { c.id = "nope"; }, "未找到项目"},
        {"unknown project", [](RunConfig& c) { c.project_id = "nope"; }, "未找到项目"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case begins from a configuration that would save and breaks one thing. The cases
        // that leave the variables alone still carry the secret S, so a refusal that came too late
        // would leave an item behind for the last check to find.
        RunConfig c = edited({{"S", "secret", true, false}});
        k.change(c);
        auto r = engine->save_config(c);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), k.text);
    }
    // Every refusal comes before a secret is written.
    EXPECT_TRUE(secrets->items().empty());
}

TEST_F(ConfigsTest, SavingAsDefaultMovesTheFlag) {
    RunConfig c = edited({});
    c.is_default = true;
    RunConfig d = saved(c);
    EXPECT_TRUE(d.is_default);
    auto list = engine->list_configs(project);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    // The default is listed first, so the new one takes index 0 and the project's former default
    // follows without the flag.
    EXPECT_EQ((*list)[0].id, d.id);
    EXPECT_FALSE((*list)[1].is_default);
}

TEST_F(ConfigsTest, CopiesCarryTheirOwnSecretItems) {
    RunConfig c = saved(edited({{"PW", "p", true, false}, {"GONE", "g", true, false}, {"M", "1", false, false}}));
    // One of the two items is taken away before copying, to show that a missing secret does not
    // make the copy fail.
    ASSERT_TRUE(secrets->remove(c.id + ":GONE"));
    auto copy = engine->duplicate_config(c.id);
    ASSERT_TRUE(copy) << copy.error().display();
    EXPECT_NE(copy->id, c.id);
    EXPECT_EQ(copy->name, "联调 副本");
    EXPECT_FALSE(copy->is_default);
    // The copy keeps the GONE variable but reports no secret for it, while PW has an item of its
    // own.
    EXPECT_EQ(copy->env_vars, (std::vector<EnvVar>{{"PW", "", true, true}, {"GONE", "", true, false},
                                                   {"M", "1", false, false}}));
    // Items are keyed by configuration id, so the copy needs a second PW item under its new id. No
    // empty item is made for GONE.
    EXPECT_EQ(secrets->items(), (Items{{c.id + ":PW", "p"}, {copy->id + ":PW", "p"}}));
    auto second = engine->duplicate_config(copy->id);
    ASSERT_TRUE(second);
    // The suffix is appended to whatever name the source has, so copying a copy carries it twice.
    EXPECT_EQ(second->name, "联调 副本 副本");
    EXPECT_EQ(engine->duplicate_config("nope").error().kind, ErrorKind::NotFound);

    // Deleting the source leaves the copy's item alone.
    ASSERT_TRUE(engine->delete_config(c.id));
    EXPECT_EQ(secrets->items(), (Items{{copy->id + ":PW", "p"}, {second->id + ":PW", "p"}}));
}

TEST_F(ConfigsTest, DeletionRefusedWhileInUseThenClearsChoicesAndDefault) {
    // The project's only configuration is the default of its run.
    const std::string used = configs[project];
    RunConfig extra = saved(edited({{"PW", "p", true, false}}));
    // No configuration is named, so the run takes the project's default, which is the one stored
    // in `used`.
    ASSERT_TRUE(engine->start(project, std::nullopt, std::nullopt));
    auto refused = engine->delete_config(used);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "这套配置正在使用，请先停止项目");
    // Another configuration of the running project may go.
    auto g = engine->create_group("全部");
    ASSERT_TRUE(g);
    ASSERT_TRUE(engine->add_group_member(g->id, project, extra.id));
    // Only the configuration in use is protected. Deleting this one also removes its PW item and
    // clears the group member's choice, while the member itself stays in the group.
    ASSERT_TRUE(engine->delete_config(extra.id));
    EXPECT_TRUE(secrets->items().empty());
    auto view = engine->group_view(g->id);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->members[0].config_id, "");

    ASSERT_TRUE(engine->stop(project));
    // Saved while `used` is still the default, so it does not carry the flag yet. The deletion
    // that follows has to pass the flag on, or the project would be left without a default.
    RunConfig later = saved(edited({}));
    ASSERT_TRUE(engine->delete_config(used));
    auto list = engine->list_configs(project);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].id, later.id);
    EXPECT_TRUE((*list)[0].is_default);  // promoted
    EXPECT_EQ(engine->delete_config(used).error().kind, ErrorKind::NotFound);
}

// Rows go before keyring items: a failed DELETE keeps the secret; a keyring
// that fails afterwards does not fail the deletion.
TEST_F(ConfigsTest, DeletionRemovesRowsBeforeSecrets) {
    RunConfig c = saved(edited({{"PW", "p", true, false}}));
    // The trigger makes SQLite abort the DELETE with the text "busy", which stands in for a
    // database failure at exactly that step.
    ASSERT_TRUE(raw(direct_store()).exec(
        "CREATE TRIGGER keep BEFORE DELETE ON run_config BEGIN SELECT RAISE(ABORT, 'busy'); END"));
    auto failed = engine->delete_config(c.id);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "数据库错误: busy");
    // With the secret removed first, this failure would leave a configuration whose value is lost
    // for good.
    EXPECT_EQ(secrets->items(), (Items{{c.id + ":PW", "p"}}));
    auto list = engine->list_configs(project);
    ASSERT_TRUE(list);
    EXPECT_TRUE((*list)[1].env_vars[0].has_secret);

    ASSERT_TRUE(raw(direct_store()).exec("DROP TRIGGER keep"));
    // Now the row can go but the keyring refuses. The deletion still counts as done, because the
    // configuration itself no longer exists.
    secrets->fail_with(Error::invalid("钥匙串已锁定"));
    auto done = engine->delete_config(c.id);
    secrets->fail_with(std::nullopt);
    EXPECT_TRUE(done) << done.error().display();
    EXPECT_FALSE(*direct_store().config(c.id));
}

// The same round on the real Secret Service of a private session; never on
// the user's own keyring.
TEST_F(EngineTest, ConfigurationSecretsOnTheRealKeyring) {
    // Opt-in: only the exact value "1" runs the test, so an ordinary run skips it and touches no
    // keyring.
    const char* have = std::getenv("QV_HAVE_KEYRING");
    if (!have || std::string_view(have) != "1")
        GTEST_SKIP() << "no Secret Service here; run under scripts/with-keyring.sh (sets QV_HAVE_KEYRING=1)";
    auto keyring = std::make_shared<secrets::KeyringSecretStore>();
    // Built on the plain fixture and opened by hand, because ConfigsTest would already have opened
    // an engine with the test's own secret store.
    auto opened = Engine::open_at(db(), keyring, options());
    ASSERT_TRUE(opened) << opened.error().display();
    engine = *opened;
    std::string project = add_project();

    RunConfig c;
    c.project_id = project;
    c.name = "钥匙串";
    c.env_vars = {{"DB_PASSWORD", "pa55 word", true, false}};
    auto saved = engine->save_config(c);
    ASSERT_TRUE(saved) << saved.error().display();
    EXPECT_EQ(saved->env_vars, (std::vector<EnvVar>{{"DB_PASSWORD", "", true, true}}));
    // The look-up has two layers: the outer result says whether the keyring could be read, the
    // inner optional whether the item exists.
    EXPECT_EQ(keyring->get(saved->id + ":DB_PASSWORD").value(), std::optional<std::string>("pa55 word"));

    auto copy = engine->duplicate_config(saved->id);
    ASSERT_TRUE(copy) << copy.error().display();
    EXPECT_EQ(keyring->get(copy->id + ":DB_PASSWORD").value(), std::optional<std::string>("pa55 word"));

    ASSERT_TRUE(engine->delete_config(saved->id));
    ASSERT_TRUE(engine->delete_config(copy->id));
    // A missing item is a successful look-up with no value, so this also tells a deleted secret
    // from a keyring that failed.
    EXPECT_EQ(keyring->get(saved->id + ":DB_PASSWORD").value(), std::nullopt);
    EXPECT_EQ(keyring->get(copy->id + ":DB_PASSWORD").value(), std::nullopt);
}

// The folder as someone who can read it sees it: the database, its log and
// index files and the run logs. Once a value turned secret, or a
// configuration or project with secret variables is gone, no file holds it.
TEST_F(ConfigsTest, NoFileOfTheDataFolderKeepsAValueThatMustBeGone) {
    // A run first, so there is a run log among the files.
    std::string logged = add_project({.name = "logged", .script = "echo up"});
    ASSERT_TRUE(engine->start(logged, std::nullopt, std::nullopt));
    ASSERT_TRUE(wait_until([&] { return log_has(logged, "up"); }));
    // Shows that the file search does find text that is there; otherwise the empty results
    // expected below would prove nothing.
    ASSERT_FALSE(store::testing::files_holding(data / "logs", "up").empty());

    std::random_device rd;
    // Random, so a match in a file can come only from this test and not from leftover or unrelated
    // bytes.
    const std::string value = "qv-value-" + std::to_string(rd()) + std::to_string(rd());
    struct Case {
        const char* name;
        std::vector<EnvVar> before;  // as first saved, the value in the clear
        std::function<Status(const RunConfig&)> change;
    };
    // In the last two cases the searched value is in the plain NOTE variable, since that is the
    // one written to the database. The secret TOKEN is there because the deletions under test are
    // those of configurations with secret variables.
    const std::vector<Case> cases = {
        {"a plain value marked secret",
         {{"TOKEN", value, false, false}},
         [&](const RunConfig& c) -> Status {
             // Starts from the saved configuration, id included, so the save edits that row
             // instead of adding another.
             RunConfig hidden = c;
             hidden.env_vars = {{"TOKEN", value, true, false}};
             if (auto r = engine->save_config(hidden); !r) return fail(r.error());
             return {};
         }},
        {"a configuration with secret variables deleted",
         {{"TOKEN", "kept", true, false}, {"NOTE", value, false, false}},
         [&](const RunConfig& c) { return engine->delete_config(c.id); }},
        {"a project with secret variables removed",
         {{"TOKEN", "kept", true, false}, {"NOTE", value, false, false}},
         [&](const RunConfig& c) { return engine->remove_project(c.project_id); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh project for each case, because the last one removes it; edited() picks it up
        // from this member.
        project = add_project();
        RunConfig cfg = saved(edited(c.before));
        // The value must be on disk beforehand, or its absence afterwards would mean nothing.
        ASSERT_FALSE(store::testing::files_holding(data, value).empty());
        auto done = c.change(cfg);
        ASSERT_TRUE(done) << done.error().display();
        // Deleting a row is not enough for this: SQLite can leave old content in free pages and in
        // the write-ahead log. Comparing with an empty list makes a failure print the files that
        // still hold the value.
        EXPECT_EQ(store::testing::files_holding(data, value), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace quorvane_core::engine::testing
