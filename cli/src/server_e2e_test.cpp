// The real control server (routes, envelope, token) with in-memory engine
// operations behind it, driven by the built `quorvane` program: both sides of
// the protocol as shipped.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/spawn.hpp"
#include "server/server.hpp"
#include "test_desktop.hpp"
#include "testing/fake_operations.hpp"
#include "testing/temp_tree.hpp"

namespace {

namespace fs = std::filesystem;
namespace model = quorvane_core::model;
namespace platform = quorvane_core::platform;
using quorvane_core::Error;
using quorvane_core::fail;
using quorvane_core::Result;
using quorvane::fixture::project;

const std::string web_id = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string api_id = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
// Belongs to a second project that is also named api, so that name is ambiguous and only the id
// can select it.
const std::string twin_id = "cccccccccccccccccccccccccccccccc";
const std::string group_id = "dddddddddddddddddddddddddddddddd";

using quorvane_core::testing::Call;
using quorvane_core::testing::FakeOperations;

// The script action the command line follows by polling: the fake's exec
// starts it, and it reports running for the first polls, then its exit.
struct ScriptAction {
    // Empty until exec has been called; a state request then answers with no run at all.
    std::optional<model::ScriptRun> run;
    int polls = 0;
    // With 2, the first and second polls report running and the third reports the exit.
    int polls_running = 2;
    // Tests change this between runs to choose how the script ends.
    std::optional<int32_t> exit = 0;
};

// The -1 default stands for a child that gave no exit code.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// Fills the fake operations first and starts the server last, so that no request can meet
// half-prepared records. The program finds the server through the directory that both sides are
// given. Afterwards a test runs commands and reads from ops what arrived at the engine's side.
class RealServer : public ::testing::Test {
protected:
    RealServer() {
        home = tree.root();
        // Must match the place the program derives from XDG_DATA_HOME, which run() sets to
        // home/data.
        app = home / "data" / "app.quorvane.desktop";
        fs::create_directories(app);
        ops = std::make_shared<FakeOperations>();
        // Two projects share the name api, which the ambiguity test needs.
        ops->projects = {project(web_id, "web"), project(api_id, "api"), project(twin_id, "api")};
        model::GroupView g;
        g.id = group_id;
        g.name = "全部";
        ops->groups = {g};
        // Starts from the default config, which is why the listing later shows a star in front of
        // dev.
        model::RunConfig c = model::RunConfig::new_default(web_id, "");
        c.id = "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee";
        c.name = "dev";
        c.script = "dev";
        ops->configs = {c};
        ops->spring_profiles = {"dev", "prod"};
        ops->snapshot.status = model::RunStatus::Running;
        ops->snapshot.pid = 321;
        ops->snapshot.uptime_seconds = 9;
        ops->group_result.name = "全部";
        model::GroupMemberResult m;
        m.name = "web";
        m.outcome = model::GroupMemberOutcome::Skipped;
        m.message = "已在运行";
        ops->group_result.results = {m};
        // The log line names the search it answered.
        ops->custom.logs = [](const Call& call) -> Result<model::LogBatch> {
            model::LogBatch b;
            model::LogLine l;
            l.seq = 1;
            l.text = "日志 " + call.query.grep.value_or("<none>");
            b.lines = {l};
            b.last_seq = 1;
            return b;
        };
        // Three lines of script output, from the one after `after`.
        ops->custom.script_logs = [](const Call& call) -> Result<model::LogBatch> {
            model::LogBatch b;
            for (uint64_t seq = call.query.after.value_or(0) + 1; seq <= 3; ++seq) {
                model::LogLine l;
                l.seq = seq;
                l.text = "输出 " + std::to_string(seq);
                b.lines.push_back(l);
            }
            return b;
        };
        // Captures a copy of the shared pointer, so the lambda and the test see the same
        // ScriptAction. The member is declared further down, but its initializer has run before
        // the constructor body starts.
        ops->custom.exec_script = [action = script](const Call& call) -> Result<model::ScriptRun> {
            if (call.script.empty()) return fail(Error::invalid("请指定要执行的脚本"));
            action->run = model::ScriptRun{};
            action->run->project_id = call.project_id;
            action->run->script = call.script;
            action->run->running = true;
            // Each start counts from zero again, so a second exec in one test also goes through
            // the running phase.
            action->polls = 0;
            return *action->run;
        };
        ops->custom.script_run = [action = script](const Call&) -> Result<std::optional<model::ScriptRun>> {
            if (!action->run) return std::optional<model::ScriptRun>();
            ++action->polls;
            model::ScriptRun r = *action->run;
            // The poll was counted just above, so with polls_running at 2 the comparisons are 1, 2
            // and then 3 against 2, and the third one ends the run.
            r.running = action->polls <= action->polls_running;
            if (!r.running) r.exit_code = action->exit;
            return std::optional<model::ScriptRun>(r);
        };
        // Refuses in each case. The message carries the project id, which lets the test see that
        // the server's own words reach the user.
        ops->custom.cancel_script = [](const Call& call) -> Result<model::ScriptRun> {
            return fail(Error::conflict("没有正在执行的动作 " + call.project_id));
        };
        // Starting here also has to leave the discovery file in app; apart from the token test,
        // nothing in these tests writes it.
        auto s = quorvane_core::server::start_server_in(app, ops);
        // A constructor cannot use GoogleTest's fatal assertions, so a failed start is recorded
        // and the server member keeps its default state.
        EXPECT_TRUE(s.has_value());
        if (s) server = *s;
    }
    ~RealServer() override {
        // Stopped in the destructor body, while the operations and the temporary directory that
        // the server uses still exist.
        server.stop();
    }

    // Runs the program against this fixture's directories. A child ended by a signal shows up as
    // status -1, which the tests' status checks then reject.
    Outcome run(std::vector<std::string> args) {
        platform::SpawnOptions o;
        o.program = QV_BINARY_DIR "/cli/quorvane";
        o.args = std::move(args);
        o.env = {{"HOME", home.string()}, {"XDG_DATA_HOME", (home / "data").string()}};
        o.out = platform::Stdio::Pipe;
        o.err = platform::Stdio::Pipe;
        auto r = platform::run_capture(o, std::chrono::seconds(60));
        EXPECT_TRUE(r.has_value());
        if (!r) return {};
        return {r->status.code.value_or(-1), r->out, r->err};
    }

    quorvane_core::testing::TempTree tree;
    fs::path home, app;
    std::shared_ptr<FakeOperations> ops;
    std::shared_ptr<ScriptAction> script = std::make_shared<ScriptAction>();
    quorvane_core::server::IpcServer server;
};

// Follows names and ids from the command line to the engine call. The listing prints the run state
// stored in each project, while status prints the engine's snapshot, so web reads as not run in
// one and as running in the other.
TEST_F(RealServer, ListsAndResolution) {
    auto list = run({"project", "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "web\tnode\t未运行\t" + web_id + "\t/work/web\napi\tnode\t未运行\t" + api_id +
                            "\t/work/api\napi\tnode\t未运行\t" + twin_id + "\t/work/api\n");
    auto json = run({"project", "list", "--json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_NE(json.out.find("\"id\": \"" + twin_id + "\""), std::string::npos);

    auto status = run({"status", "--project", " web "});
    EXPECT_EQ(status.out, "web  运行中  pid=321\n已运行 9 秒\n");
    // The padded name was trimmed and resolved before the call; the engine receives the id.
    EXPECT_EQ(ops->last().project_id, web_id);

    auto ambiguous = run({"status", "--project", "api"});
    EXPECT_EQ(ambiguous.status, 1);
    EXPECT_EQ(ambiguous.err, "项目名称 api 不唯一，请改用项目 id\n");
    // The same project that could not be picked by name is reached by its id.
    auto by_id = run({"stop", "--project", twin_id, "--json"});
    EXPECT_EQ(by_id.status, 0);
    EXPECT_EQ(ops->last().op, "stop");
    EXPECT_EQ(ops->last().project_id, twin_id);
    auto none = run({"forget", "--project", "nosuch", "--json"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "{\"ok\":false,\"error\":\"未找到项目 nosuch\"}\n");

    auto configs = run({"config", "list", "--project", "web"});
    EXPECT_EQ(configs.out, "* dev\teeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee\tscript=dev\n");
    auto profiles = run({"profile", "list", "--project", "web"});
    EXPECT_EQ(profiles.out, "dev\nprod\n");
}

// Compares the recorded call with what was typed, above all whether an option was left out, given
// blank or given a value, since the engine treats these as different requests.
TEST_F(RealServer, WhatTheEngineReceives) {
    // The config is typed by name and arrives as its id; the profile loses the spaces around it.
    ASSERT_EQ(run({"start", "--project", "web", "--config", "dev", "--profile", " 测试 "}).status, 0);
    Call s = ops->last();
    EXPECT_EQ(s.op, "start");
    EXPECT_EQ(s.config_id, "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee");
    EXPECT_EQ(s.spring_profile, "测试");

    ASSERT_EQ(run({"restart", "--project", "web", "--profile", "  "}).status, 0);
    s = ops->last();
    // An option that was not given arrives as no value, in contrast to the blank profile below.
    EXPECT_EQ(s.config_id, std::nullopt);
    EXPECT_EQ(s.spring_profile, "");  // a blank profile: no profile for this start

    // Space, slash, plus, percent and a Chinese character need escaping in a query string. An
    // unescaped plus, for example, could come back as a space.
    auto logs = run({"logs", "--project", "web", "--grep", "a b/日+%"});
    EXPECT_EQ(logs.out, "日志 a b/日+%\n");
    s = ops->last();
    // 200 is the limit when --tail is left out.
    EXPECT_EQ(s.query.limit, 200u);
    EXPECT_EQ(s.query.grep, "a b/日+%");
    // An empty search must arrive as an empty string, not as a missing one. The plus sign in +5 is
    // accepted and the limit becomes 5.
    run({"logs", "--project", "web", "--grep=", "--tail", "+5"});
    s = ops->last();
    EXPECT_EQ(s.query.grep, "");
    EXPECT_EQ(s.query.limit, 5u);
    run({"logs", "--project", "web"});
    EXPECT_EQ(ops->last().query.grep, std::nullopt);

    auto group = run({"group", "restart", "--group", "全部"});
    EXPECT_EQ(group.out, "web\t已跳过\t已在运行\n");
    EXPECT_EQ(ops->last().op, "restart_group");
    // The group was typed by its name and is sent by its id.
    EXPECT_EQ(ops->last().group_id, group_id);
}

TEST_F(RealServer, ExecFollowsToTheEnd) {
    // The script runs through two running polls before its end. Output lines appear once each, and
    // script name and version arrive trimmed.
    auto r = run({"exec", "--project", "web", "--script", " build ", "--version", " 1.2.3 "});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "正在执行 web 的 build\n输出 1\n输出 2\n输出 3\n退出码 0\n");
    bool found = false;
    // Following the script causes further requests after the start, so the start is searched for
    // in the whole record instead of being read from last().
    for (const auto& s : ops->calls())
        if (s.op == "exec_script") {
            found = true;
            EXPECT_EQ(s.script, "build");
            EXPECT_EQ(s.version, "1.2.3");
            EXPECT_EQ(s.config_id, std::nullopt);
        }
    EXPECT_TRUE(found);

    // Reaches the lambdas through the shared object. The script's 3 becomes program status 1, with
    // the number kept in the message.
    script->exit = 3;
    auto failed = run({"exec", "--project", "web", "--script", "build", "--json"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "{\"ok\":false,\"error\":\"退出码 3\"}\n");

    auto cancel = run({"exec", "--project", "web", "--cancel"});
    EXPECT_EQ(cancel.status, 1);
    EXPECT_EQ(cancel.err, "没有正在执行的动作 " + web_id + "\n");
}

TEST_F(RealServer, WrongToken) {
    // Overwrites the discovery file but keeps the real port, so the program does reach the server
    // and is turned away because of the token.
    std::ofstream(app / "server.json", std::ios::trunc)
        << "{\"port\":" << server.port << ",\"token\":\"" << std::string(64, '0') << "\"}";
    auto r = run({"group", "list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "访问令牌无效，请重新打开 Quorvane。\n");
}

}  // namespace
