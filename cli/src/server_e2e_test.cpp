// The real control server (routes, envelope, token) with in-memory engine
// operations behind it, driven by the built `quorvane` program: both sides of
// the protocol as shipped.
#include <filesystem>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/spawn.hpp"
#include "server/server.hpp"
#include "test_desktop.hpp"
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
const std::string twin_id = "cccccccccccccccccccccccccccccccc";
const std::string group_id = "dddddddddddddddddddddddddddddddd";

// What the engine was asked, for the checks.
struct Seen {
    std::string op, id;
    std::optional<std::string> config, profile, grep, version;
    std::string script;
    uint64_t after = 0, limit = 0;
};

class Ops : public quorvane_core::server::EngineOps {
public:
    std::vector<model::ProjectView> projects;
    std::vector<model::GroupView> groups;
    int script_polls_running = 2;
    std::optional<int32_t> script_exit = 0;

    std::vector<Seen> seen() {
        std::lock_guard lock(mu_);
        return seen_;
    }
    Seen last() {
        std::lock_guard lock(mu_);
        return seen_.back();
    }

    Result<std::vector<model::ProjectView>> list_projects() override { return note({"list_projects"}, projects); }
    Result<std::vector<model::GroupView>> list_groups() override { return note({"list_groups"}, groups); }
    Result<model::RunSnapshot> status(Text id) override { return snapshot({"status", std::string(id)}); }
    Result<model::LogBatch> logs(Text id, const model::LogQuery& q) override {
        const auto& grep = q.grep;
        Seen s{"logs", std::string(id)};
        s.after = q.after.value_or(0);
        s.limit = q.limit;
        s.grep = grep;
        model::LogBatch b;
        model::LogLine l;
        l.seq = 1;
        l.text = "日志 " + grep.value_or("<none>");
        b.lines = {l};
        b.last_seq = 1;
        return note(s, b);
    }
    Result<std::vector<model::RunConfig>> list_configs(Text id_text) override {
        const std::string id(id_text);
        model::RunConfig c = model::RunConfig::new_default(id, "");
        c.id = "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee";
        c.name = "dev";
        c.script = "dev";
        return note({"list_configs", id}, std::vector<model::RunConfig>{c});
    }
    Result<std::vector<std::string>> list_spring_profiles(Text id) override {
        return note({"profiles", std::string(id)}, std::vector<std::string>{"dev", "prod"});
    }
    Result<std::optional<model::ScriptRun>> script_run(Text id) override {
        std::lock_guard lock(mu_);
        if (!script_) return std::optional<model::ScriptRun>();
        ++polls_;
        model::ScriptRun r = *script_;
        r.running = polls_ <= script_polls_running;
        if (!r.running) r.exit_code = script_exit;
        (void)id;
        return std::optional<model::ScriptRun>(r);
    }
    Result<model::LogBatch> script_logs(Text id, const model::LogQuery& q) override {
        const uint64_t after = q.after.value_or(0);
        Seen s{"script_logs", std::string(id)};
        s.after = after;
        s.limit = q.limit;
        model::LogBatch b;
        for (uint64_t seq = after + 1; seq <= 3; ++seq) {
            model::LogLine l;
            l.seq = seq;
            l.text = "输出 " + std::to_string(seq);
            b.lines.push_back(l);
        }
        return note(s, b);
    }
    Result<model::RunSnapshot> start(Text id, OptText config, OptText spring_profile) override {
        Seen s{"start", std::string(id)};
        s.config = text_of(config);
        s.profile = text_of(spring_profile);
        return snapshot(s);
    }
    Result<model::RunSnapshot> restart(Text id, OptText config, OptText spring_profile) override {
        Seen s{"restart", std::string(id)};
        s.config = text_of(config);
        s.profile = text_of(spring_profile);
        return snapshot(s);
    }
    Result<model::RunSnapshot> stop(Text id) override { return snapshot({"stop", std::string(id)}); }
    Result<model::RunSnapshot> forget(Text id) override { return snapshot({"forget", std::string(id)}); }
    Result<model::ScriptRun> exec_script(Text id_text, OptText config, Text script_text, OptText version) override {
        const std::string id(id_text), script(script_text);
        Seen s{"exec", id};
        s.config = text_of(config);
        s.script = script;
        s.version = text_of(version);
        if (script.empty()) return fail(Error::invalid("请指定要执行的脚本"));
        std::lock_guard lock(mu_);
        seen_.push_back(s);
        script_ = model::ScriptRun{};
        script_->project_id = id;
        script_->script = script;
        script_->running = true;
        polls_ = 0;
        return *script_;
    }
    Result<model::ScriptRun> cancel_script(Text id) override {
        return fail(Error::conflict("没有正在执行的动作 " + std::string(id)));
    }
    Result<model::GroupActionResult> start_group(Text id) override { return group({"start_group", std::string(id)}); }
    Result<model::GroupActionResult> stop_group(Text id) override { return group({"stop_group", std::string(id)}); }
    Result<model::GroupActionResult> restart_group(Text id) override {
        return group({"restart_group", std::string(id)});
    }

private:
    static std::optional<std::string> text_of(OptText t) {
        return t ? std::optional<std::string>(*t) : std::nullopt;
    }
    template <class T>
    Result<T> note(Seen s, T value) {
        std::lock_guard lock(mu_);
        seen_.push_back(std::move(s));
        return value;
    }
    Result<model::RunSnapshot> snapshot(Seen s) {
        bool known = false;
        for (const auto& p : projects) known = known || p.id == s.id;
        if (!known) return fail(Error::not_found());
        model::RunSnapshot r;
        r.project_id = s.id;
        r.status = model::RunStatus::Running;
        r.pid = 321;
        r.uptime_seconds = 9;
        return note(std::move(s), r);
    }
    Result<model::GroupActionResult> group(Seen s) {
        model::GroupActionResult r;
        r.group_id = s.id;
        r.name = "全部";
        model::GroupMemberResult m;
        m.name = "web";
        m.outcome = model::GroupMemberOutcome::Skipped;
        m.message = "已在运行";
        r.results = {m};
        return note(std::move(s), r);
    }

    std::mutex mu_;
    std::vector<Seen> seen_;
    std::optional<model::ScriptRun> script_;
    int polls_ = 0;
};

struct Outcome {
    int status = -1;
    std::string out, err;
};

class RealServer : public ::testing::Test {
protected:
    RealServer() {
        home = tree.root();
        app = home / "data" / "app.quorvane.desktop";
        fs::create_directories(app);
        ops = std::make_shared<Ops>();
        ops->projects = {project(web_id, "web"), project(api_id, "api"), project(twin_id, "api")};
        model::GroupView g;
        g.id = group_id;
        g.name = "全部";
        ops->groups = {g};
        auto s = quorvane_core::server::start_server_in(app, ops);
        EXPECT_TRUE(s.has_value());
        if (s) server = *s;
    }
    ~RealServer() override {
        server.stop();
    }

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
    std::shared_ptr<Ops> ops;
    quorvane_core::server::IpcServer server;
};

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
    EXPECT_EQ(ops->last().id, web_id);

    auto ambiguous = run({"status", "--project", "api"});
    EXPECT_EQ(ambiguous.status, 1);
    EXPECT_EQ(ambiguous.err, "项目名称 api 不唯一，请改用项目 id\n");
    auto by_id = run({"stop", "--project", twin_id, "--json"});
    EXPECT_EQ(by_id.status, 0);
    EXPECT_EQ(ops->last().op, "stop");
    EXPECT_EQ(ops->last().id, twin_id);
    auto none = run({"forget", "--project", "nosuch", "--json"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "{\"ok\":false,\"error\":\"未找到项目 nosuch\"}\n");

    auto configs = run({"config", "list", "--project", "web"});
    EXPECT_EQ(configs.out, "* dev\teeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee\tscript=dev\n");
    auto profiles = run({"profile", "list", "--project", "web"});
    EXPECT_EQ(profiles.out, "dev\nprod\n");
}

TEST_F(RealServer, WhatTheEngineReceives) {
    ASSERT_EQ(run({"start", "--project", "web", "--config", "dev", "--profile", " 测试 "}).status, 0);
    Seen s = ops->last();
    EXPECT_EQ(s.op, "start");
    EXPECT_EQ(s.config, "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee");
    EXPECT_EQ(s.profile, "测试");

    ASSERT_EQ(run({"restart", "--project", "web", "--profile", "  "}).status, 0);
    s = ops->last();
    EXPECT_EQ(s.config, std::nullopt);
    EXPECT_EQ(s.profile, "");  // a blank profile: no profile for this start

    auto logs = run({"logs", "--project", "web", "--grep", "a b/日+%"});
    EXPECT_EQ(logs.out, "日志 a b/日+%\n");
    s = ops->last();
    EXPECT_EQ(s.limit, 200u);
    EXPECT_EQ(s.grep, "a b/日+%");
    run({"logs", "--project", "web", "--grep=", "--tail", "+5"});
    s = ops->last();
    EXPECT_EQ(s.grep, "");
    EXPECT_EQ(s.limit, 5u);
    run({"logs", "--project", "web"});
    EXPECT_EQ(ops->last().grep, std::nullopt);

    auto group = run({"group", "restart", "--group", "全部"});
    EXPECT_EQ(group.out, "web\t已跳过\t已在运行\n");
    EXPECT_EQ(ops->last().op, "restart_group");
    EXPECT_EQ(ops->last().id, group_id);
}

TEST_F(RealServer, ExecFollowsToTheEnd) {
    auto r = run({"exec", "--project", "web", "--script", " build ", "--version", " 1.2.3 "});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "正在执行 web 的 build\n输出 1\n输出 2\n输出 3\n退出码 0\n");
    bool found = false;
    for (const auto& s : ops->seen())
        if (s.op == "exec") {
            found = true;
            EXPECT_EQ(s.script, "build");
            EXPECT_EQ(s.version, "1.2.3");
            EXPECT_EQ(s.config, std::nullopt);
        }
    EXPECT_TRUE(found);

    ops->script_exit = 3;
    auto failed = run({"exec", "--project", "web", "--script", "build", "--json"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "{\"ok\":false,\"error\":\"退出码 3\"}\n");

    auto cancel = run({"exec", "--project", "web", "--cancel"});
    EXPECT_EQ(cancel.status, 1);
    EXPECT_EQ(cancel.err, "没有正在执行的动作 " + web_id + "\n");
}

TEST_F(RealServer, WrongToken) {
    std::ofstream(app / "server.json", std::ios::trunc)
        << "{\"port\":" << server.port << ",\"token\":\"" << std::string(64, '0') << "\"}";
    auto r = run({"group", "list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "访问令牌无效，请重新打开 Quorvane。\n");
}

}  // namespace
