/*
 * Pins the exact text and JSON that the output functions write, by running them against a string
 * stream and comparing whole strings. Records are built by hand, so no process or server takes
 * part. The second argument of the output functions picks the form: false gives the tab or line
 * based text, true the JSON envelope. The cases lean on absent values, empty lists and members
 * whose project is gone, since these decide which columns and lines appear.
 */
#include "output.hpp"

#include <sstream>

#include <gtest/gtest.h>

#include "test_desktop.hpp"

namespace {

using namespace quorvane;
namespace model = quorvane_core::model;
using fixture::project;

// Takes a callable instead of a finished string so that one helper serves output functions with
// different arguments; the lambda binds them and gets the stream.
template <class F>
std::string printed(F f) {
    std::ostringstream out;
    f(out);
    return out.str();
}

// The first line is name, state and pid; uptime, exit code and message follow on lines of their
// own when present. An absent pid prints as "-", so the first line keeps its three parts.
TEST(TextOutput, Status) {
    auto p = project("0123456789abcdef0123456789abcdef", "api");
    struct Case {
        std::string what;
        model::RunSnapshot run;
        std::string want;
    };
    // Left at its defaults, which must read as a project that has not run yet.
    model::RunSnapshot never;
    model::RunSnapshot running;
    running.status = model::RunStatus::Running;
    running.pid = 4242;
    running.uptime_seconds = 17;
    model::RunSnapshot stopped;
    stopped.status = model::RunStatus::Stopped;
    // Zero is set on purpose: a present exit code of 0 has to print, which a test for a non-zero
    // value would drop.
    stopped.exit_code = 0;
    model::RunSnapshot failed;
    failed.status = model::RunStatus::StartFailed;
    failed.exit_code = 1;
    failed.error_message = "端口被占用";
    // Has a message but no exit code, so the message must directly follow the first line with no
    // gap.
    model::RunSnapshot unknown;
    unknown.status = model::RunStatus::Unknown;
    unknown.error_message = "m";
    std::vector<Case> cases = {
        {"never ran", never, "api  未运行  pid=-\n"},
        {"running", running, "api  运行中  pid=4242\n已运行 17 秒\n"},
        {"exit code 0 shown", stopped, "api  已停止  pid=-\n退出码 0\n"},
        {"failure with message", failed, "api  启动失败  pid=-\n退出码 1\n端口被占用\n"},
        {"message without code", unknown, "api  状态未知  pid=-\nm\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printed([&](std::ostream& o) { output::status(o, false, p, c.run); }), c.want) << c.what;
    // The snapshot handed in is the blank one; the sentence needs just the project's name.
    EXPECT_EQ(printed([&](std::ostream& o) { output::forget(o, false, p, never); }), "已清除 api 的运行记录\n");
}

// Covers the list printers one after another, both filled and empty. Most empty lists print a
// sentence of their own, while an empty log batch prints nothing.
TEST(TextOutput, Lists) {
    auto a = project("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "web", model::RunStatus::Running);
    auto b = project("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", "api");
    // The fixture builds Node projects, so this override is what makes the second column differ
    // between the two rows.
    b.build_type = model::BuildType::Maven;
    EXPECT_EQ(printed([&](std::ostream& o) { output::project_list(o, false, {a, b}); }),
              "web\tnode\t运行中\taaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\t/work/web\n"
              "api\tmaven\t未运行\tbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\t/work/api\n");
    EXPECT_EQ(printed([&](std::ostream& o) { output::project_list(o, false, {}); }), "还没有项目\n");

    model::GroupView g;
    g.name = "all";
    // Members carry a project id and a name but no state here. The printer takes the state from
    // the project list by id: m1 finds a, which is running, while m2 finds nothing, keeps its
    // stored name and shows as not run. Its unset config name turns into the default wording.
    model::GroupMemberView m1, m2;
    m1.project_id = a.id;
    m1.name = "web";
    m1.config_name = "dev";
    m2.project_id = "cccccccccccccccccccccccccccccccc";  // removed since
    m2.name = "gone";
    g.members = {m1, m2};
    model::GroupView empty;
    empty.name = "none";
    EXPECT_EQ(printed([&](std::ostream& o) { output::group_list(o, false, {g, empty}, {a, b}); }),
              "all\n  web\tdev\t运行中\n  gone\t默认配置\t未运行\nnone\n  （没有项目）\n");
    EXPECT_EQ(printed([&](std::ostream& o) { output::group_list(o, false, {}, {a}); }), "还没有分组\n");

    // The star marks the default config. A config with a script shows script=, one without shows
    // profile=, even when the profile is empty as in bare.
    model::RunConfig node, java;
    node.id = "c1";
    node.name = "默认";
    node.is_default = true;
    node.script = "dev";
    java.id = "c2";
    java.name = "java";
    java.spring_profile = "prod";
    model::RunConfig bare = java;
    bare.spring_profile.clear();
    EXPECT_EQ(printed([&](std::ostream& o) { output::config_list(o, false, {node, java, bare}); }),
              "* 默认\tc1\tscript=dev\n  java\tc2\tprofile=prod\n  java\tc2\tprofile=\n");
    EXPECT_EQ(printed([&](std::ostream& o) { output::config_list(o, false, {}); }), "还没有启动配置\n");
    EXPECT_EQ(printed([&](std::ostream& o) { output::profile_list(o, false, {"dev", "prod"}); }), "dev\nprod\n");
    EXPECT_EQ(printed([&](std::ostream& o) { output::profile_list(o, false, {}); }),
              "没有可切换的 Spring Profile\n");

    // Log text goes out unchanged: the tab inside the first line stays, and the empty second line
    // still costs one newline, hence two at the end.
    model::LogBatch batch;
    batch.lines.resize(2);
    batch.lines[0].text = "a\tb";
    batch.lines[1].text = "";
    EXPECT_EQ(printed([&](std::ostream& o) { output::log_lines(o, false, batch); }), "a\tb\n\n");
    EXPECT_EQ(printed([&](std::ostream& o) { output::log_lines(o, false, {}); }), "");
}

// A result without a message has two columns; one with a message gets it as a third, so there is
// no trailing tab on success.
TEST(TextOutput, GroupAction) {
    model::GroupActionResult r;
    r.name = "all";
    EXPECT_EQ(printed([&](std::ostream& o) { output::group_action(o, false, r); }), "all 里还没有项目\n");
    model::GroupMemberResult ok, bad;
    ok.name = "web";
    ok.outcome = model::GroupMemberOutcome::Started;
    bad.name = "api";
    bad.outcome = model::GroupMemberOutcome::Failed;
    bad.message = "端口被占用";
    r.results = {ok, bad};
    EXPECT_EQ(printed([&](std::ostream& o) { output::group_action(o, false, r); }),
              "web\t已启动\napi\t失败\t端口被占用\n");
}

// Success envelopes are indented by two spaces, while the failure envelope is a single compact
// line. Both end in a newline and keep Chinese text unescaped.
TEST(JsonOutput, Envelopes) {
    EXPECT_EQ(printed([&](std::ostream& o) { output::profile_list(o, true, {}); }),
              "{\n  \"ok\": true,\n  \"data\": []\n}\n");
    model::GroupActionResult r;
    r.group_id = "g";
    r.name = "分组";
    EXPECT_EQ(printed([&](std::ostream& o) { output::group_action(o, true, r); }),
              "{\n  \"ok\": true,\n  \"data\": {\n    \"groupId\": \"g\",\n    \"name\": \"分组\",\n"
              "    \"results\": []\n  }\n}\n");
    // Groups only, even though the text form needs the projects.
    model::GroupView g;
    // The project is named y, so finding "y" in quotes would mean that project data leaked into
    // the groups answer.
    std::string groups = printed([&](std::ostream& o) { output::group_list(o, true, {g}, {project("x", "y")}); });
    EXPECT_EQ(groups.find("\"y\""), std::string::npos);
    EXPECT_NE(groups.find("\"members\": []"), std::string::npos);

    // The input holds a newline, quotes and a backslash, the characters that must be escaped for
    // the envelope to stay one valid line.
    EXPECT_EQ(printed([&](std::ostream& o) { output::failure_envelope(o, "桌面服务未运行。\n\"引号\"\\"); }),
              "{\"ok\":false,\"error\":\"桌面服务未运行。\\n\\\"引号\\\"\\\\\"}\n");
}

}  // namespace
