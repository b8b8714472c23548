// The built `quorvane` program as a child process: exit statuses and the
// exact bytes on standard output and standard error.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/spawn.hpp"
#include "test_desktop.hpp"
#include "testing/temp_tree.hpp"

namespace {

namespace fs = std::filesystem;
namespace platform = quorvane_core::platform;
using quorvane::fixture::project;
using quorvane::fixture::TestDesktop;

// Expected both when there is no discovery file and when the file names a port on which nothing
// listens.
const std::string not_running = "桌面服务未运行。请先打开 Quorvane。";
const std::string web_id = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

// The -1 default cannot be mistaken for a real exit status, so a run that failed to start does not
// pass as success.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// Gives each test its own home and data directory, so the program finds no discovery file until
// the test writes one with discovery(). Tests then call run() and compare the Outcome.
class Program : public ::testing::Test {
protected:
    Program() {
        home = tree.root();
        data = home / "data";
        app = data / "app.quorvane.desktop";
        fs::create_directories(app);
    }

    // Takes raw text so that tests can also write unusable contents. The temporary stream closes
    // at the end of the statement, which puts the bytes on disk before a child is started.
    void discovery(const std::string& text) { std::ofstream(app / "server.json", std::ios::binary) << text; }

    // Runs the program to its end and collects both streams. The test thread waits here, so a
    // TestDesktop in the same test answers from another thread.
    Outcome run(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> extra_env = {}) {
        platform::SpawnOptions o;
        o.program = QV_BINARY_DIR "/cli/quorvane";
        o.args = std::move(args);
        o.env = {{"HOME", home.string()}, {"XDG_DATA_HOME", data.string()}, {"http_proxy", ""}};
        // Added last: the relative XDG_DATA_HOME test needs its entry to win over the one set
        // above.
        for (auto& e : extra_env) o.env.push_back(e);
        o.out = platform::Stdio::Pipe;
        o.err = platform::Stdio::Pipe;
        auto r = platform::run_capture(o, std::chrono::seconds(60));
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function
        // returning void. The early return below then stops the use of a missing result.
        EXPECT_TRUE(r.has_value());
        if (!r) return {};
        // A child ended by a signal has no exit code; it is reported here and comes back as -1.
        EXPECT_TRUE(r->status.code.has_value()) << "killed by signal " << r->status.signal;
        return {r->status.code.value_or(-1), r->out, r->err};
    }

    quorvane_core::testing::TempTree tree;
    fs::path home, data, app;
};

// No discovery file exists at this point, so a version flag that tried to connect would fail with
// status 1.
TEST_F(Program, VersionNeedsNoDesktop) {
    for (std::string flag : {"--version", "-V"}) {
        auto r = run({flag});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "quorvane 0.1.1\n");
        EXPECT_EQ(r.err, "");
    }
}

// Usage errors end with 2, which keeps them apart from the 1 of a command that failed. Help that
// was asked for goes to standard output with 0, whereas a bare group or project counts as an
// error. The table also holds a version flag behind a command and a project name that is not valid
// UTF-8.
TEST_F(Program, HelpAndUsageStatuses) {
    struct Case {
        std::vector<std::string> args;
        int status;
        bool on_stdout;
    } cases[] = {
        {{}, 2, false},
        {{"group"}, 2, false},
        {{"project"}, 2, false},
        {{"help", "logs"}, 0, true},
        {{"logs", "-h"}, 0, true},
        {{"status"}, 2, false},
        {{"status", "--project", "a", "-V"}, 2, false},
        {{"status", "--project", "\xff\xfe"}, 2, false},
        {{"logs", "--project", "a", "--tail", "-1"}, 2, false},
        {{"mcp", "--json"}, 2, false},
    };
    for (const auto& c : cases) {
        auto r = run(c.args);
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(r.status, c.status) << line;
        // Together with the next check this demands that exactly one stream has text: for a row
        // with on_stdout false, out must be empty and err must not be.
        EXPECT_EQ(r.out.empty(), !c.on_stdout) << line;
        EXPECT_EQ(r.err.empty(), c.on_stdout) << line;
    }
}

// Walks through the ways a desktop can be out of reach: no file, a file whose server has gone, and
// a file that cannot be used. With --json the error moves to standard output and standard error
// stays empty.
TEST_F(Program, DesktopNotReachable) {
    auto missing = run({"status", "--project", "a"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, not_running + "\n");

    auto json = run({"status", "--project", "a", "--json"});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out, "{\"ok\":false,\"error\":\"" + not_running + "\"}\n");
    EXPECT_EQ(json.err, "");

    // Connecting comes before the command's own checks.
    auto exec = run({"exec", "--project", "a", "--cancel", "--script", "x"});
    EXPECT_EQ(exec.err, not_running + "\n");

    {
        // The block ends the server's life after its port was written down, so the file stays
        // behind with a port that was real a moment ago.
        TestDesktop gone;
        discovery(gone.discovery_json());
    }  // a file left behind: nothing listens on its port
    auto stale = run({"project", "list"});
    EXPECT_EQ(stale.status, 1);
    EXPECT_EQ(stale.err, not_running + "\n");

    // 70000 is above 65535, the highest port number. The file counts as unreadable and gets a
    // different sentence from a desktop that is not running.
    discovery(R"({"port":70000,"token":"t"})");
    auto bad = run({"group", "list", "--json"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "{\"ok\":false,\"error\":\"桌面服务信息无法读取。请重新打开 Quorvane。\"}\n");
}

TEST_F(Program, WrongToken) {
    TestDesktop desk;
    desk.projects = {project(web_id, "web")};
    // The port is right and the token differs from the desktop's own, so the connection works and
    // the request is refused with 401. The sentence expected is longer than the one the fake
    // sends.
    discovery("{\"port\":" + std::to_string(desk.port()) + ",\"token\":\"stale\"}");
    auto r = run({"status", "--project", "web"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "访问令牌无效，请重新打开 Quorvane。\n");
}

TEST_F(Program, CommandsAgainstTheDesktop) {
    TestDesktop desk;
    desk.projects = {project(web_id, "web")};
    // The status route answers from this snapshot and not from the run state inside the project
    // record. No uptime is set, so the output below has one line.
    desk.answer_snapshot.status = quorvane_core::model::RunStatus::Running;
    desk.answer_snapshot.pid = 12;
    discovery(desk.discovery_json());

    auto status = run({"status", "--project", "web"});
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.out, "web  运行中  pid=12\n");
    EXPECT_EQ(status.err, "");

    auto json = run({"project", "list", "--json"});
    EXPECT_EQ(json.status, 0);
    // Checks just the frame of the envelope; the record's fields are left to other tests.
    EXPECT_TRUE(json.out.starts_with("{\n  \"ok\": true,\n  \"data\": [\n")) << json.out;
    EXPECT_TRUE(json.out.ends_with("\n}\n"));

    // The sentence names the searched text, so it comes from looking through the fetched project
    // list; the fake's own 404 has no name in it.
    auto unknown = run({"logs", "--project", "nosuch"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, "未找到项目 nosuch\n");

    // A relative XDG_DATA_HOME does not count: HOME/.local/share is used.
    fs::create_directories(home / ".local/share/app.quorvane.desktop");
    std::ofstream(home / ".local/share/app.quorvane.desktop/server.json") << desk.discovery_json();
    // With the first file gone, success can come only from the file under HOME.
    fs::remove(app / "server.json");
    auto relative = run({"status", "--project", "web"}, {{"XDG_DATA_HOME", "data"}});
    EXPECT_EQ(relative.status, 0) << relative.err;
}

// A script's own exit code is not passed on: code 2 gives program status 1, and the number appears
// in the message. With --json the progress lines are left out, so standard output holds a single
// envelope.
TEST_F(Program, ExecExitStatusFollowsTheScript) {
    TestDesktop desk;
    desk.projects = {project(web_id, "web")};
    desk.plan.exit_code = 2;
    discovery(desk.discovery_json());

    auto text = run({"exec", "--project", "web", "--script", "build"});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, "正在执行 web 的 build\nline 1\nline 2\nline 3\n");
    EXPECT_EQ(text.err, "退出码 2\n");

    auto json = run({"exec", "--project", "web", "--script", "build", "--json"});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out, "{\"ok\":false,\"error\":\"退出码 2\"}\n");
    EXPECT_EQ(json.err, "");

    // Changed between two runs, while no child is sending requests. Starting a script resets the
    // desktop's poll counter, so the same three lines are served again.
    desk.plan.exit_code = 0;
    auto good = run({"exec", "--project", "web", "--script", "build"});
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.out, "正在执行 web 的 build\nline 1\nline 2\nline 3\n退出码 0\n");
}

// Ends with 0 although no discovery file was written, unlike the status command, which fails in
// the same situation. Nothing may appear on standard output when there was no request.
TEST_F(Program, McpWithInputAtItsEnd) {
    auto r = run({"mcp"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

}  // namespace
