/*
 * Runs commands against a scripted desktop and checks the text printed, the requests made and the
 * error returned. The fixture gives the desktop two projects, one configuration and one group, and
 * tests change its answers before running a command. Its request record grows through a whole test
 * while the output is emptied before each command, so expected request counts and indexes include
 * earlier commands. The last tests call `wait_script` directly to check paging without a project
 * lookup.
 */
#include "dispatch.hpp"

#include <sstream>

#include <gtest/gtest.h>

#include "follow.hpp"
#include "test_desktop.hpp"

namespace {

using namespace quorvane;
namespace model = quorvane_core::model;
using fixture::project;
using fixture::TestDesktop;

const std::string web_id = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string api_id = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
const std::string group_id = "cccccccccccccccccccccccccccccccc";

// GoogleTest builds a new fixture for each test, so changes to the desktop do not carry over to
// the next one.
class Dispatch : public ::testing::Test {
protected:
    Dispatch() {
        desk.projects = {project(web_id, "web"), project(api_id, "api")};
        model::RunConfig dev;
        dev.id = "dddddddddddddddddddddddddddddddd";
        dev.project_id = web_id;
        dev.name = "dev";
        // Configurations are stored by project id; "web" gets the single one, named "dev".
        desk.configs[web_id] = {dev};
        model::GroupView g;
        g.id = group_id;
        g.name = "all";
        desk.groups = {g};
        desk.group_result.group_id = group_id;
        desk.group_result.name = "all";
        desk.answer_snapshot.project_id = web_id;
        desk.answer_snapshot.status = model::RunStatus::Running;
        desk.answer_snapshot.pid = 77;
    }

    // Hides `quorvane::run`, which would connect a real client. Emptying `out` first means a check
    // on it sees the latest command alone; the desktop's requests are kept.
    quorvane_core::Status run(cli::Command command) {
        out.str("");
        return run_with(desk.client(), std::move(command), out);
    }

    std::string path(const std::string& id, const std::string& rest) { return "/v1/projects/" + id + rest; }

    TestDesktop desk;
    std::ostringstream out;
};

TEST_F(Dispatch, StatusNamesTheProjectFromTheList) {
    // With a foreign id in the snapshot, the "web" in the output must come from the project list.
    // The typed name also carries spaces and a U+3000, which the lookup has to ignore.
    desk.answer_snapshot.project_id = "other";
    ASSERT_TRUE(run(cli::Status{"  web\u3000", false}));
    EXPECT_EQ(out.str(), "web  运行中  pid=77\n");
    EXPECT_EQ(desk.calls(), (std::vector<std::string>{"GET /v1/projects", "GET " + path(web_id, "/status")}));
}

TEST_F(Dispatch, StartResolvesTheConfigurationOnlyWhenOneIsNamed) {
    ASSERT_TRUE(run(cli::Start{"web", std::string(" \t"), std::string("  "), false}));
    auto reqs = desk.requests();
    ASSERT_EQ(reqs.size(), 2u);  // no configuration request for a blank --config
    EXPECT_EQ(reqs[1].target, path(web_id, "/start"));
    // The blank configuration leaves no key in the body, while the blank profile is sent as an
    // empty string.
    EXPECT_EQ(reqs[1].body, R"({"springProfile":""})");

    ASSERT_TRUE(run(cli::Restart{"web", std::string(" dev "), std::nullopt, true}));
    reqs = desk.requests();
    // Two requests from the start plus three from the restart: projects, configurations and the
    // restart itself, at indexes 2 to 4.
    ASSERT_EQ(reqs.size(), 5u);
    EXPECT_EQ(reqs[3].target, path(web_id, "/configs"));
    EXPECT_EQ(reqs[4].target, path(web_id, "/restart"));
    // A profile that was not given leaves out springProfile altogether, unlike the blank one
    // above.
    EXPECT_EQ(reqs[4].body, R"({"configId":"dddddddddddddddddddddddddddddddd"})");
    EXPECT_TRUE(out.str().starts_with("{\n  \"ok\": true,\n  \"data\": {\n"));

    auto missing = run(cli::Start{"web", std::string("prod"), std::nullopt, false});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "未找到启动配置 prod");
    EXPECT_EQ(desk.requests().size(), 7u);  // projects and configurations, no start
    EXPECT_EQ(out.str(), "");
}

TEST_F(Dispatch, FailuresComeBackUnchangedAndPrintNothing) {
    auto r = run(cli::Stop{"nosuch", false});
    EXPECT_EQ(r.error().display(), "未找到项目 nosuch");
    // A second project named "web" makes the name ambiguous, while the id still finds the first
    // one.
    desk.projects.push_back(project("eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee", "web"));
    EXPECT_EQ(run(cli::Forget{"web", false}).error().display(), "项目名称 web 不唯一，请改用项目 id");
    EXPECT_TRUE(run(cli::Forget{web_id, false}));
    EXPECT_EQ(out.str(), "已清除 web 的运行记录\n");
    // A canned answer is keyed by method and target, so this one fails the profiles request and
    // leaves the project lookup working.
    desk.canned["GET " + path(api_id, "/profiles")] = quorvane_core::testing::fake::failure(409, "冲突");
    EXPECT_EQ(run(cli::ProfileList{"api", false}).error().display(), "冲突");
    EXPECT_EQ(out.str(), "");
}

TEST_F(Dispatch, GroupCommands) {
    ASSERT_TRUE(run(cli::GroupList{true}));
    EXPECT_EQ(desk.calls(), (std::vector<std::string>{"GET /v1/groups", "GET /v1/projects"}));
    ASSERT_TRUE(run(cli::GroupStart{"all", false}));
    // The fixture puts no project in the group or its result, hence this line instead of a list of
    // runs.
    EXPECT_EQ(out.str(), "all 里还没有项目\n");
    EXPECT_EQ(desk.calls().back(), "POST /v1/groups/" + group_id + "/start");
    EXPECT_EQ(run(cli::GroupStop{"none", false}).error().display(), "未找到分组 none");
    // The project list failing after the group list fails the command.
    desk.canned["GET /v1/projects"] = quorvane_core::testing::fake::failure(400, "坏了");
    EXPECT_EQ(run(cli::GroupList{false}).error().display(), "坏了");
    EXPECT_EQ(out.str(), "");
}

TEST_F(Dispatch, LogsSendTheSearchAsTyped) {
    model::LogLine l;
    l.text = "hello";
    desk.log_batch.lines = {l, l};
    ASSERT_TRUE(run(cli::Logs{"web", 0, std::string(""), false}));
    EXPECT_EQ(out.str(), "hello\nhello\n");
    // Zero lines and an empty search both reach the query; neither is replaced by a default or
    // left out.
    EXPECT_EQ(desk.calls().back(), "GET " + path(web_id, "/logs?tail=0&grep="));
    ASSERT_TRUE(run(cli::Logs{"web", 200, std::string(" a+b "), false}));
    // The spaces around the search survive, and the plus is escaped because a bare one in a query
    // can be read as a space.
    EXPECT_EQ(desk.calls().back(), "GET " + path(web_id, "/logs?tail=200&grep=%20a%2Bb%20"));
}

TEST_F(Dispatch, ExecChecksComeAfterTheProjectIsFound) {
    // `requests` counts what one case adds: 1 when it stops after the project list, 2 when the
    // configurations were fetched as well. The first case has two faults, an unknown project and a
    // script given with cancel, and the project must win. In the third, a blank script passes its
    // check, so the version is what conflicts.
    struct Case {
        cli::Exec cmd;
        std::string error;
        std::size_t requests;
    } cases[] = {
        {{"nosuch", std::string("build"), {}, {}, true, false}, "未找到项目 nosuch", 1},
        {{"web", std::string("build"), {}, {}, true, false}, "不能同时指定脚本和取消", 1},
        {{"web", std::string(" "), {}, std::string("1.0"), true, false}, "不能同时指定版本和取消", 1},
        {{"web", std::nullopt, {}, {}, false, false}, "请用 --script 指定 package.json 里的脚本", 1},
        {{"web", std::string("\u3000"), {}, {}, false, false}, "请用 --script 指定 package.json 里的脚本", 1},
        {{"web", std::string("build"), std::string("prod"), {}, false, false}, "未找到启动配置 prod", 2},
    };
    for (const auto& c : cases) {
        // The record still holds the requests of earlier cases, so the difference is compared.
        std::size_t before = desk.requests().size();
        auto r = run(c.cmd);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error().display(), c.error);
        EXPECT_EQ(desk.requests().size() - before, c.requests) << c.error;
    }
}

TEST_F(Dispatch, ExecFollowsTheScriptToItsEnd) {
    desk.plan.running_polls = 2;
    ASSERT_TRUE(run(cli::Exec{"web", std::string(" build "), std::nullopt, std::string(" 1.2.3 "), false, false}));
    EXPECT_EQ(out.str(), "正在执行 web 的 build\nline 1\nline 2\nline 3\n退出码 0\n");
    auto reqs = desk.requests();
    EXPECT_EQ(reqs[1].method, "POST");
    // Script and version arrive without their spaces. With no configuration named, this request
    // directly follows the project list.
    EXPECT_EQ(reqs[1].body, R"({"script":"build","version":"1.2.3"})");
}

TEST_F(Dispatch, ExecJsonPrintsOnlyTheFinalEnvelope) {
    ASSERT_TRUE(run(cli::Exec{"web", std::string("build"), std::nullopt, std::nullopt, false, true}));
    std::string s = out.str();
    EXPECT_TRUE(s.starts_with("{\n  \"ok\": true,\n  \"data\": {\n")) << s;
    EXPECT_NE(s.find("\"running\": false"), std::string::npos);
    EXPECT_NE(s.find("\"exitCode\": 0"), std::string::npos);
    // Script lines would break the JSON, so they must not appear in this mode.
    EXPECT_EQ(s.find("line 1"), std::string::npos);
}

// Covers the ways `finish` turns the last state into an error. In the vanished case the plan's
// exit code is 0, yet the last state seen was still running without a code, so success must not be
// claimed.
TEST_F(Dispatch, ExecOutcomes) {
    struct Case {
        std::string what;
        std::optional<int32_t> exit_code;
        std::string message;
        std::optional<int> vanish_after;
        std::string error;
    } cases[] = {
        {"non-zero exit", 2, "", std::nullopt, "退出码 2"},
        // Killed by a signal: no exit code, not cancelled. Never a success.
        {"killed", std::nullopt, "", std::nullopt, "脚本没有正常退出（没有退出码，可能被信号终止）"},
        {"failed to start", std::nullopt, "无法启动 npm", std::nullopt, "无法启动 npm"},
        {"vanished while running", 0, "", 1, "脚本的运行记录已消失，无法确认执行结果"},
    };
    for (const auto& c : cases) {
        // Starts from a fresh plan so that no setting of the previous case, such as its message,
        // leaks into this one.
        desk.plan = {};
        desk.plan.running_polls = 2;
        desk.plan.exit_code = c.exit_code;
        desk.plan.error_message = c.message;
        desk.plan.vanish_after = c.vanish_after;
        auto r = run(cli::Exec{"web", std::string("build"), std::nullopt, std::nullopt, false, false});
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().display(), c.error) << c.what;
        // Unlike the other commands, exec has already printed its opening line by the time it
        // fails, and that line stays.
        EXPECT_TRUE(out.str().starts_with("正在执行 web 的 build\n")) << c.what;
    }
    // A run that vanishes after it ended is judged by its last state.
    desk.plan = {};
    // The state is gone at a later request, but the one before it had ended with code 0, and that
    // one is judged.
    desk.plan.vanish_after = 2;
    EXPECT_TRUE(run(cli::Exec{"web", std::string("build"), std::nullopt, std::nullopt, false, false}));
    EXPECT_TRUE(out.str().ends_with("line 3\n退出码 0\n")) << out.str();
}

TEST_F(Dispatch, CancelFollowsWithoutTheOpeningLine) {
    desk.has_script = true;
    desk.plan.running_polls = 2;
    desk.plan.total = 2;
    desk.plan.per_poll = 2;
    // The blank script does not conflict with cancel, and "ignored" names no configuration of this
    // project, yet causes no error because cancelling does not look it up.
    auto r = run(cli::Exec{"web", std::string("  "), std::string("ignored"), std::nullopt, true, false});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "已取消");
    EXPECT_EQ(out.str(), "line 1\nline 2\n");
    // Index 0 is the project list, so the cancel follows it with no configuration request between.
    EXPECT_EQ(desk.calls()[1], "POST " + path(web_id, "/exec/cancel"));
}

TEST_F(Dispatch, AScriptEndedBeforeTheFirstPollShowsItsLatestPage) {
    // With after 0 the first page holds only the latest 2000 lines; a full
    // page is followed by one more even though the script has ended.
    desk.has_script = true;
    desk.plan.total = 5001;
    desk.plan.per_poll = 5001;
    desk.plan.running_polls = 0;
    auto r = wait_script(desk.client(), desk.projects[0], false, false, out, std::chrono::milliseconds(1));
    ASSERT_TRUE(r) << r.error().display();
    std::string s = out.str();
    // Of 5001 lines the latest 2000 are shown, and 5001 - 2000 + 1 = 3002 is the first of them.
    EXPECT_TRUE(s.starts_with("line 3002\n")) << s.substr(0, 40);
    EXPECT_TRUE(s.ends_with("line 5001\n退出码 0\n"));
    // 2000 script lines and the exit code line.
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 2001);
    // page, state (ended, page full), page (empty), state (second idle poll)
    auto calls = desk.calls();
    // The state request that opens `wait_script` comes first, which puts the second page at index
    // 3. Calling the function directly means no project list is counted.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[3], "GET " + path(web_id, "/exec/logs?after=5001&tail=2000"));
}

TEST_F(Dispatch, FollowingPagesInOrder) {
    desk.has_script = true;
    // One line, then the other 4499 at once: two full pages and a rest.
    desk.plan.total = 4500;
    desk.plan.first = 1;
    desk.plan.per_poll = 4499;
    desk.plan.running_polls = 3;
    // The short pause keeps the test quick, as the loop sleeps after a page that is not full while
    // the script runs.
    auto r = wait_script(desk.client(), desk.projects[0], false, false, out, std::chrono::milliseconds(1));
    ASSERT_TRUE(r) << r.error().display();
    std::string want;
    for (int i = 1; i <= 4500; ++i) want += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(out.str(), want + "退出码 0\n");
    // Full pages were read back to back; the last state request finished.
    auto calls = desk.calls();
    EXPECT_EQ(calls.back(), "GET " + path(web_id, "/exec"));
}

TEST_F(Dispatch, FollowingWithoutARun) {
    // No script is set on the desktop, so the first state request finds none. The opening line is
    // asked for but must not appear, because that check comes before it is printed.
    auto r = wait_script(desk.client(), desk.projects[0], false, true, out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "没有正在执行的动作");
    EXPECT_EQ(out.str(), "");
}

}  // namespace
