#include "client/direct.hpp"

#include <gtest/gtest.h>

#include "client/document.hpp"
#include "client/read.hpp"
#include "model/json.hpp"

namespace {

using namespace quorvane_core;
using namespace quorvane_core::client;
using namespace quorvane_core::model;

std::vector<ProjectView> sample_projects() {
    ProjectView node;
    node.id = "n";
    node.name = "名字 \"q\" \\ \t\x01 😀";
    node.path = "/w/a b";
    node.build_type = BuildType::Node;
    node.launcher = "npm";
    node.scripts = {"dev", "build"};
    node.script_commands = {{"dev", "vite --port 1"}, {"é\"", "e\n"}};
    node.package_scripts = {"build"};
    node.autostart = true;
    node.run.project_id = "n";
    node.run.status = RunStatus::StartFailed;
    node.run.pid = 4294967295u;
    node.run.exit_code = -2147483647 - 1;
    node.run.uptime_seconds = 18446744073709551615ull;
    ProjectView maven;  // empty lists and map, null pid and exit code
    maven.id = "m";
    maven.build_type = BuildType::Maven;
    maven.spring_boot = true;
    return {node, maven};
}

std::vector<ProjectView> general(const std::string& answer) {
    auto doc = parse_document(answer);
    EXPECT_TRUE(doc) << answer;
    auto list = read_value<std::vector<ProjectView>>((*doc)["data"]);
    EXPECT_TRUE(list) << answer;
    return list ? *list : std::vector<ProjectView>{};
}

// What the desktop writes, in its compact and pretty layouts and with the
// members reordered, is read directly into the records the general path makes.
TEST(ReadDirect, PlainAnswersAsTheGeneralPathReadsThem) {
    auto projects = sample_projects();
    Json envelope = Json::object();
    envelope["ok"] = true;
    envelope["data"] = to_json(projects);
    Json reordered = Json::object();
    reordered["data"] = to_json(projects);
    reordered["data"][0].erase("autostart");  // a key with a default may be left out
    reordered["ok"] = true;
    const std::string answers[] = {
        text::dump(envelope),
        text::dump_pretty(envelope),
        text::dump(reordered),
        R"({"ok":true,"data":[]})",
        // Escapes the desktop never writes but JSON allows.
        R"( {"data":[{"id":"\u0069\/\ud83d\ude00","name":"","path":"","buildType":"jar","springBoot":false,)"
        R"("launcher":"","createdAt":"","lastUsedAt":"","run":{"projectId":"","instanceId":"","configId":"",)"
        R"("status":"idle","pid":null,"alive":false,"startedAt":"","stoppedAt":"","exitCode":null,)"
        R"("errorMessage":"","uptimeSeconds":0}}],"ok":true} )",
    };
    for (const auto& a : answers) {
        auto fast = read_answer_direct<std::vector<ProjectView>>(a);
        ASSERT_TRUE(fast) << a;
        EXPECT_EQ(*fast, general(a)) << a;
    }
    EXPECT_EQ(*read_answer_direct<std::vector<ProjectView>>(text::dump(envelope)), projects);
    EXPECT_EQ(read_direct<std::vector<ProjectView>>(text::dump(to_json(projects))), projects);
}

// Everything beyond the plain form is left to the general path, which has
// the texts for it (or reads it in its own way).
TEST(ReadDirect, GivesUpBeyondThePlainForm) {
    const std::string run =
        R"("projectId":"p","instanceId":"","configId":"","alive":false,"startedAt":"","stoppedAt":"",)"
        R"("errorMessage":"","uptimeSeconds":0)";
    const std::string snapshots[] = {
        "{" + run + R"(,"status":"idle","pid":-0})",                  // a float to the general path
        "{" + run + R"(,"status":"idle","pid":1.0})",
        "{" + run + R"(,"status":"idle","pid":1e2})",
        "{" + run + R"(,"status":"idle","pid":4294967296})",          // out of range: its error text
        "{" + run + R"(,"status":"idle","pid":-1})",
        "{" + run + R"(,"status":"idle","pid":01})",
        "{" + run + R"(,"status":"idle","exitCode":2147483648})",
        "{" + run + R"(,"status":{"idle":null}})",                     // the enumeration as an object
        "{" + run + R"(,"status":"Idle"})",
        "{" + run + R"(,"status":"idle","extra":1})",                 // an unknown key
        "{" + run + R"(,"status":"idle","status":"running"})",        // a repeated one: the last wins there
        "{" + run + R"(,"st\u0061tus":"idle"})",                      // an escaped key
        "{" + run + R"(,"status":"idle",})",
        "{" + run + R"(,"status":"idle"} x)",
        "{" + run + "}",                                               // status missing
        "{" + run + R"(,"status":"idle","errorMessage":"\ud800"})",   // a lone surrogate
        "{" + run + R"(,"status":"idle","errorMessage":"a)" + std::string(1, '\x01') + R"("})",
        "\xEF\xBB\xBF{" + run + R"(,"status":"idle"})",               // a byte-order mark
        R"(["p","","","idle",null,false,"","",null,"",0])",           // the array form
        "null",
    };
    for (const auto& s : snapshots) EXPECT_FALSE(read_direct<RunSnapshot>(s)) << s;
    EXPECT_TRUE(read_direct<RunSnapshot>("{" + run + R"(,"status":"idle"})"));

    const std::string answers[] = {
        R"({"ok":false,"error":"未找到项目"})",
        R"({"ok":true})",
        R"({"ok":true,"data":null})",
        R"({"ok":true,"data":[],"error":"x"})",
        R"({"ok":true,"ok":true,"data":[]})",
        R"({"ok":1,"data":[]})",
        R"({"ok":true,"data":[{"id":"x","scriptCommands":{"a":"1","a":"2"}}]})",
        R"({"ok":true,"data":[]}])",
        "",
    };
    for (const auto& a : answers) EXPECT_FALSE(read_answer_direct<std::vector<ProjectView>>(a)) << a;
}

}  // namespace
