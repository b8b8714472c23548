/*
 * Runs the tools against a LiveDesk whose discovery file the tests write themselves, with a fake
 * HTTP server in the desktop's place. The fixture makes a private data directory, announce()
 * points it at a server, and call_tool() or the built program then sends requests that the server
 * records. The checks cover which server was asked, with which token and request, and what the
 * caller is told when the desktop is absent or silent.
 */
#include "mcp_desk.hpp"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/http_server.hpp"
#include "mcp_call.hpp"
#include "mcp_test_child.hpp"
#include "model/json.hpp"

namespace {

using namespace quorvane::mcp;
namespace fs = std::filesystem;
namespace client = quorvane_core::client;
using quorvane_core::testing::fake::FakeServer;
using quorvane_core::model::to_json;

// Serves both as the id in the fake records and in the expected request paths, so a match shows
// that the name "api" was resolved to its id.
const std::string api_id = "0123456789abcdef0123456789abcdef";
const std::string dev_id = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

// A desktop application that knows one project "api" with one configuration
// "dev", and answers every route with a record of the right type.
std::string desktop(const quorvane_core::testing::fake::Request& req) {
    const std::string& t = req.target;
    // Routes are matched without their query. With no '?' find() gives npos and substr() keeps the
    // whole target.
    auto path = t.substr(0, t.find('?'));
    auto ends = [&](std::string_view s) { return path.ends_with(s); };
    if (path == "/v1/projects") {
        model::ProjectView p;
        p.id = api_id;
        p.name = "api";
        return quorvane_core::testing::fake::ok(to_json(std::vector{p}).dump());
    }
    if (ends("/configs")) {
        model::RunConfig c;
        c.id = dev_id;
        c.name = "dev";
        return quorvane_core::testing::fake::ok(to_json(std::vector{c}).dump());
    }
    // Matches a project's /logs as well as its /exec/logs, since both end the same way.
    if (ends("/logs")) return quorvane_core::testing::fake::ok(to_json(model::LogBatch{}).dump());
    // Must stand before the next test, which ignores the method: a GET asks for the current script
    // run, and null means there is none.
    if (ends("/exec") && req.method == "GET") return quorvane_core::testing::fake::ok("null");
    if (ends("/exec") || ends("/cancel")) return quorvane_core::testing::fake::ok(to_json(model::ScriptRun{}).dump());
    // What is left gets a snapshot, which is the reply type of status, start, restart and stop.
    model::RunSnapshot s;
    s.project_id = api_id;
    return quorvane_core::testing::fake::ok(to_json(s).dump());
}

struct LiveDeskTest : ::testing::Test {
    fs::path home;  // stands for XDG_DATA_HOME
    fs::path dir;   // the application data directory in it

    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's directories.
        home = fs::temp_directory_path() / ("qv-mcp-desk-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // No server.json is written here, so each test begins with no desktop announced.
        dir = home / "app.quorvane.desktop";
        fs::create_directories(dir);
    }
    void TearDown() override {
        // With an error code remove_all() reports a failed removal instead of throwing out of the
        // teardown.
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    // Opening the stream truncates the file, so a second call replaces the port and token. The
    // temporary stream is closed at the end of the statement, before any tool call can read the
    // file.
    void announce(uint16_t port, const std::string& token) {
        std::ofstream(dir / "server.json") << R"({"port":)" << port << R"(,"token":")" << token << R"("})";
    }
    static Json params(const std::string& tool, Json args = Json::object()) {
        Json p = Json::object();
        p["name"] = tool;
        p["arguments"] = std::move(args);
        return p;
    }
    // The expectation is not fatal, so an unexpected success returns its JSON and the caller's
    // comparison then prints it.
    static std::string failure_text(const Outcome<Json>& r) {
        EXPECT_FALSE(r.has_value());
        return r ? r->dump() : r.error().message;
    }
};

// Each operation reads the discovery file afresh: a desktop that starts, or
// restarts with a new port and token, is found by the next call.
TEST_F(LiveDeskTest, FindsTheDesktopAgainOnEveryCall) {
    LiveDesk desk(dir, client::Limits{});
    EXPECT_EQ(failure_text(call_tool(desk, params("list_projects"))), client::not_running_text);

    FakeServer first(desktop);
    announce(first.port(), "one");
    auto r = call_tool(desk, params("get_project_status", {{"project", "api"}}));
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ((*r)["isError"], false);
    // Two requests: the project list, to turn "api" into an id, then the status itself.
    ASSERT_EQ(first.requests().size(), 2u);
    EXPECT_EQ(first.requests()[1].target, "/v1/projects/" + api_id + "/status");
    EXPECT_EQ(first.requests()[1].header("authorization"), "Bearer one");

    // The first server is still alive, so its unchanged count of 2 below proves that the desk
    // switched, not that the old port had gone.
    FakeServer second(desktop);
    announce(second.port(), "two");
    r = call_tool(desk, params("stop_project", {{"project", "api"}}));
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(first.requests().size(), 2u);
    ASSERT_EQ(second.requests().size(), 2u);
    EXPECT_EQ(second.requests()[1].method, "POST");
    EXPECT_EQ(second.requests()[1].header("authorization"), "Bearer two");

    // The second server still listens; a desk that remembered its address would reach it and not
    // report an absent desktop.
    fs::remove(dir / "server.json");
    EXPECT_EQ(failure_text(call_tool(desk, params("list_groups"))), client::not_running_text);
}

TEST_F(LiveDeskTest, ToolsSendTheirRequests) {
    struct Case {
        std::string tool;
        Json args;
        std::string last;  // method, target and body of the last request
        // Two is the project lookup plus the operation; a named configuration adds a lookup of its
        // own, making three.
        size_t requests;
    };
    const std::string p = "/v1/projects/" + api_id;
    // A request without a body ends in a blank, because the three parts are joined by blanks. Text
    // arguments arrive trimmed: " a b/日 " becomes "a b/日" and then a%20b%2F%E6%97%A5. A profile of
    // blanks alone counts as not given, so that restart has no body.
    std::vector<Case> cases = {
        {"get_project_logs", {{"project", "api"}}, "GET " + p + "/logs?tail=200 ", 2},
        {"search_project_logs", {{"project", "api"}, {"query", " a b/日 "}, {"tail", 5}},
         "GET " + p + "/logs?tail=5&grep=a%20b%2F%E6%97%A5 ", 2},
        // Always from position 0: the latest lines, not those since last time.
        {"get_script_logs", {{"project", "api"}, {"tail", 7}}, "GET " + p + "/exec/logs?after=0&tail=7 ", 2},
        {"get_script_run", {{"project", "api"}}, "GET " + p + "/exec ", 2},
        {"start_project", {{"project", "api"}}, "POST " + p + "/start ", 2},
        {"start_project", {{"project", "api"}, {"config", "dev"}, {"profile", " local "}},
         "POST " + p + R"(/start {"configId":")" + dev_id + R"(","springProfile":"local"})", 3},
        {"restart_project", {{"project", "api"}, {"profile", "   "}}, "POST " + p + "/restart ", 2},
        {"exec_script", {{"project", "api"}, {"script", "build"}, {"version", " 1.2.3 "}},
         "POST " + p + R"(/exec {"script":"build","version":"1.2.3"})", 2},
        {"cancel_script", {{"project", "api"}}, "POST " + p + "/exec/cancel ", 2},
    };
    for (const auto& c : cases) {
        // A new server for each case starts the request count at zero.
        FakeServer server(desktop);
        announce(server.port(), "t");
        LiveDesk desk(dir, client::Limits{});
        auto r = call_tool(desk, params(c.tool, c.args));
        ASSERT_TRUE(r.has_value()) << c.tool << ": " << r.error().message;
        EXPECT_EQ((*r)["isError"], false) << c.tool << ": " << r->dump();
        auto reqs = server.requests();
        ASSERT_EQ(reqs.size(), c.requests) << c.tool;
        const auto& last = reqs.back();
        EXPECT_EQ(last.method + " " + last.target + " " + last.body, c.last) << c.tool;
    }
}

// A desktop that accepts the request and never answers is busy, not absent.
TEST_F(LiveDeskTest, TimeOutIsNotDesktopNotRunning) {
    // The project lookup is answered so that the wait runs out on the operation itself and not on
    // the step before it.
    FakeServer server([](const quorvane_core::testing::fake::Request& req) {
        return req.target == "/v1/projects" ? desktop(req) : std::string();
    });
    announce(server.port(), "t");
    using std::chrono::milliseconds;
    LiveDesk desk(dir, client::Limits{milliseconds(300), milliseconds(300), milliseconds(300)});
    // One reading and one changing operation, as both must report the time-out.
    for (const char* tool : {"get_project_status", "stop_project"}) {
        auto r = call_tool(desk, params(tool, {{"project", "api"}}));
        EXPECT_EQ(failure_text(r), client::timed_out_text) << tool;
    }
}

// The same through the program: the server keeps running while the desktop
// application is absent, then finds it without being restarted.
TEST_F(LiveDeskTest, ServerFindsADesktopStartedLater) {
    if (!fs::exists(fake::quorvane_program)) GTEST_SKIP() << "quorvane not built";
    // The program gets no directory argument; the environment leads it to the directory that
    // announce() writes to.
    fake::McpChild child({{"XDG_DATA_HOME", home.string()}, {"HOME", home.string()}});
    ASSERT_TRUE(child.started());
    const std::string call =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_projects","arguments":{}}})" "\n";
    child.send(call);
    Json first = Json::parse(child.read_line());
    // Through the program the failure is a tool result marked isError, where call_tool() returned
    // it as an error.
    EXPECT_EQ(first["result"]["isError"], true);
    EXPECT_EQ(first["result"]["content"][0]["text"], client::not_running_text);

    FakeServer server(desktop);
    announce(server.port(), "t");
    child.send(call);
    Json second = Json::parse(child.read_line());
    EXPECT_EQ(second["result"]["isError"], false) << second.dump();
    // The text is itself a JSON document inside a string, so it is parsed a second time.
    EXPECT_EQ(Json::parse(second["result"]["content"][0]["text"].get<std::string>())[0]["id"], api_id);

    std::string out, err;
    auto e = child.finish(&out, &err);
    EXPECT_EQ(e.code, 0) << err;
    // Both replies were already taken by read_line(); anything left here would be output nobody
    // asked for.
    EXPECT_EQ(out, "");
}

}  // namespace
