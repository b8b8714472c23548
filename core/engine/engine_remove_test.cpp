// Removal of projects. Built once Engine::cancel_script is defined (scripts.cpp):
// rename to engine_remove_test.cpp then; until that, linking it fails.

#include <unistd.h>

#include "engine/test_engine.hpp"

namespace quorvane_core::engine::testing {
namespace {

using model::RunStatus;

class RemoveTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        open_engine();
    }
    std::size_t project_rows() {
        auto s = direct_store();
        auto all = s.list_projects();
        return all ? all->size() : 999;
    }
};

TEST_F(RemoveTest, RemovingARunningProjectStopsItAndDeletesEverything) {
    std::string id = add_project({.script = "echo up; exec sleep 30", .tweak = [](model::RunConfig& c) {
                                      c.env_vars = {{"TOKEN", "", true, false}};
                                  }});
    ASSERT_TRUE(secrets->set(configs[id] + ":TOKEN", "t0ken"));
    auto run = engine->start(id, std::nullopt, std::nullopt);
    ASSERT_TRUE(run) << run.error().display();
    ASSERT_TRUE(wait_until([&] { return log_has(id, "up"); }));
    pid_t pid = static_cast<pid_t>(*run->pid);
    ASSERT_TRUE(fs::exists(data / "logs" / id));
    auto g = engine->create_group("后端");
    ASSERT_TRUE(g);
    ASSERT_TRUE(engine->add_group_member(g->id, id, std::nullopt));

    auto removed = engine->remove_project(id);
    ASSERT_TRUE(removed) << removed.error().display();
    EXPECT_NE(::kill(pid, 0), 0);  // stopped and reaped before the rows went
    EXPECT_FALSE(fs::exists(data / "logs" / id));
    EXPECT_TRUE(secrets->items().empty());
    EXPECT_EQ(project_rows(), 0u);
    EXPECT_FALSE(stored_row(id));
    auto gone = engine->status(id);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind, ErrorKind::NotFound);
    EXPECT_TRUE(engine->group_view(g->id)->members.empty());
    EXPECT_EQ(engine->remove_project(id).error().kind, ErrorKind::NotFound);
}

// The rows go first: a failing DELETE keeps the project with its secrets, and
// a secret store that fails afterwards does not fail the removal.
TEST_F(RemoveTest, RemovalDeletesRowsBeforeSecrets) {
    std::string id = add_project({.tweak = [](model::RunConfig& c) { c.env_vars = {{"TOKEN", "", true, false}}; }});
    ASSERT_TRUE(secrets->set(configs[id] + ":TOKEN", "t0ken"));
    ASSERT_TRUE(raw(direct_store()).exec(
        "CREATE TRIGGER keep BEFORE DELETE ON project BEGIN SELECT RAISE(ABORT, 'locked'); END"));
    auto refused = engine->remove_project(id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "数据库错误: locked");
    EXPECT_EQ(secrets->items().size(), 1u);
    auto cfgs = engine->list_configs(id);
    ASSERT_TRUE(cfgs);
    EXPECT_TRUE((*cfgs)[0].env_vars[0].has_secret);

    ASSERT_TRUE(raw(direct_store()).exec("DROP TRIGGER keep"));
    secrets->fail_with(Error::invalid("钥匙串已锁定"));
    EXPECT_TRUE(engine->remove_project(id));
    secrets->fail_with(std::nullopt);
    EXPECT_EQ(project_rows(), 0u);
}

// A start in progress holds the project: removal answers Conflict instead of
// dropping a process it would no longer track.
TEST_F(RemoveTest, RemovalRefusedWhileAStartIsInProgress) {
    std::string id = add_project();
    // A tool check that takes a while keeps the start in progress.
    write_file(bin / "java", std::string("#!/bin/sh\n[ \"$1\" = \"-version\" ] && { sleep 1; exit 0; }\n") +
                                 (fake_java + std::string_view(fake_java).find('\n') + 1),
               true);
    std::optional<Result<model::RunSnapshot>> started;
    std::thread starter([&] { started = engine->start(id, std::nullopt, std::nullopt); });
    std::this_thread::sleep_for(300ms);
    auto refused = engine->remove_project(id);
    starter.join();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Conflict);
    EXPECT_EQ(refused.error().display(), "该项目已在启动、运行或停止中");
    ASSERT_TRUE(started && *started) << started->error().display();
    EXPECT_EQ(project_rows(), 1u);

    // Once the start is through, removal stops the run and succeeds.
    pid_t pid = static_cast<pid_t>(*(*started)->pid);
    ASSERT_TRUE(engine->remove_project(id));
    EXPECT_NE(::kill(pid, 0), 0);
    EXPECT_EQ(project_rows(), 0u);
}

TEST_F(RemoveTest, RemovalOfAnUnprovenRunIsRefused) {
    engine->shutdown();
    engine.reset();
    std::string id = add_project();
    put_unproven_run(id);
    open_engine();
    auto refused = engine->remove_project(id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "有一条无法确认归属的运行记录。请先清除记录，再移除项目。");
    EXPECT_EQ(project_rows(), 1u);
}


}  // namespace
}  // namespace quorvane_core::engine::testing
