// The built `quorvane` program against the test host: the real engine and
// control server running real Node projects through npm, in a data directory
// of the test's own. Each test gets a fresh host; whatever it started is
// stopped by the host's shutdown in TearDown, even after a failed assertion.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/spawn.hpp"
#include "spawn_test_host.hpp"
#include "testing/temp_tree.hpp"


namespace {

namespace fs = std::filesystem;
namespace platform = quorvane_core::platform;
using nlohmann::json;
using ::testing::ContainsRegex;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// Expected both when the discovery file is absent and when it names a port on which nothing
// listens, so UnreachableDesktop compares the two cases against the same text.
const std::string not_running = "桌面服务未运行。请先打开 Quorvane。";
const std::string group_name = "全栈";
// Generous: npm starts slowly on a loaded machine, and under the sanitizers.
constexpr auto deadline = 30s;

// A file that cannot be opened reads as an empty string, not an error. start_host relies on this
// when it polls the host's output before anything has been written there.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the parent directories first, so callers can name a file in a directory that does not
// exist yet. The temporary stream closes at the end of the statement, so the text is written out
// before the caller starts a process that reads it.
void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// The failure envelope is one compact line, unlike the indented success envelope that data_of
// checks. The text is inserted without JSON escaping, so pass only messages free of quotes,
// backslashes and control characters.
std::string failure_envelope(const std::string& text) { return "{\"ok\":false,\"error\":\"" + text + "\"}\n"; }

// A Node project whose dev and start scripts serve until stopped and print
// "{name} ready"; `more_scripts` adds to them.
void node_project(const fs::path& dir, const std::string& version, const json& more_scripts) {
    // The project name is the last component of the directory, so a/twin and b/twin both become
    // "twin", and a directory named after an id gives a project with that id as its name.
    const std::string name = dir.filename().string();
    json scripts = {{"dev", "node server.js"}, {"start", "node server.js"}};
    // Adds the caller's scripts to the two defaults and replaces a default that has the same key.
    // An empty object leaves just dev and start.
    scripts.update(more_scripts);
    put(dir / "package.json", json{{"name", name}, {"version", version}, {"scripts", scripts}}.dump(2));
    // The interval keeps Node's event loop busy, so the process stays up until it is stopped. The
    // name goes into a single-quoted JavaScript string as it is, so the directory name must not
    // contain a quote or a backslash.
    put(dir / "server.js", "console.log('" + name + " ready');\nsetInterval(() => {}, 1000);\n");
    put(dir / "build.js", "for (let i = 1; i <= 3; i++) console.log('step ' + i);\n");
    // Prints before it exits, so a test can check that output of a failing script still arrives,
    // as well as the code 3 that comes back as "退出码 3".
    put(dir / "fail.js", "console.log('about to fail');\nprocess.exit(3);\n");
    // The marker tells the test the script is under way.
    put(dir / "long.js",
        "console.log('long begins');\n"
        "require('fs').writeFileSync(require('path').join(__dirname, 'long.started'), '');\n"
        "setTimeout(() => {}, 120000);\n");
}

// A status of -1 stands for no exit code: the program could not be run or was ended by a signal.
// It matches neither the 0 nor the 1 that the tests expect, so such a run also fails the caller's
// own check.
struct Ran {
    int status = -1;
    std::string out, err;
};

// Gives each test four Node projects on disk, a running host that knows them and a map from
// project path to id. Tests drive the host through run and read JSON answers through data_of. The
// until helpers cover states that are reached some time after a command returns. A test that ends
// the host itself must leave host at -1.
class HostCli : public ::testing::Test {
protected:
    void SetUp() override {
        root = tree.root();
        data = root / "data";
        fs::create_directories(data);
        fs::create_directories(root / "home");
        web = root / "web";
        api = root / "api";
        // Two directories with the same last component give two projects named "twin". The name
        // alone is then ambiguous, and only an id can pick one of them.
        twin_a = root / "a" / "twin";
        twin_b = root / "b" / "twin";
        node_project(web, "1.0.0",
                     {{"build", "node build.js"}, {"fail", "node fail.js"}, {"long", "node long.js"}});
        node_project(api, "0.1.0", {{"build", "node build.js"}});
        node_project(twin_a, "1.0.0", json::object());
        node_project(twin_b, "1.0.0", json::object());

        // The projects must be on disk before the host is asked to add them. The order of the
        // --add options matters too: GroupCommands expects the group's members as web, api,
        // twin_a, twin_b.
        ASSERT_TRUE(start_host({"--add", web.string(), "--add", api.string(), "--add", twin_a.string(), "--add",
                                twin_b.string(), "--group", group_name}));
        json list = data_of(run({"project", "list", "--json"}));
        ASSERT_TRUE(list.is_array()) << list;
        // Ids are known only to the host, so they are read back from its own listing. An entry
        // without a path would be filed under the empty string, and two such entries would
        // collapse into one and fail the count below.
        for (const auto& p : list) ids[p.value("path", "")] = p.value("id", "");
        ASSERT_EQ(ids.size(), 4u) << list;
        // Looking up a path the host spelled differently yields an empty string, whose size 0
        // fails here and not later in some unrelated comparison.
        for (const auto& dir : {web, api, twin_a, twin_b}) ASSERT_EQ(ids[dir.string()].size(), 32u) << dir;
    }

    void TearDown() override {
        // Skipped when no host is left to stop, either because the start failed or because the
        // test reaped it. Otherwise an orderly exit with status 0 after SIGTERM is part of what
        // every test checks.
        if (host > 0) {
            EXPECT_EQ(stop_host(SIGTERM), 0) << host_log();
        }
    }

    // Meant for directories that SetUp registered. Any other path gives an empty string and leaves
    // an empty entry in the map, which is also why the method is not const.
    std::string id(const fs::path& dir) { return ids[dir.string()]; }
    // Lies below the directory that run passes as XDG_DATA_HOME, so host and command line meet at
    // the same file. It holds the port and token that UnreachableDesktop alters.
    fs::path discovery() const { return data / "app.quorvane.desktop" / "server.json"; }
    // Standard output followed by standard error of the latest host only; the files of an earlier
    // host in the same test keep their own number.
    std::string host_log() const {
        return slurp(root / ("host-" + std::to_string(hosts) + ".out")) +
               slurp(root / ("host-" + std::to_string(hosts) + ".err"));
    }

    // Starts the test host on this test's data directory and waits for its
    // "listening" line.
    bool start_host(const std::vector<std::string>& args) {
        // Counted before the file names are built, so every start writes to new files. With reused
        // names, the "listening" line of a previous host could end the wait below too early.
        ++hosts;
        const fs::path out = root / ("host-" + std::to_string(hosts) + ".out");
        const fs::path err = root / ("host-" + std::to_string(hosts) + ".err");
        int rc = 0;
        // npm asks no registry whether it is out of date.
        pid_t pid = quorvane_test::spawn_test_host(QV_TEST_HOST, {root / "home", data, out, err}, args,
                                                   {"npm_config_update_notifier=false"}, rc);
        if (rc != 0) {
            ADD_FAILURE() << "cannot start " << QV_TEST_HOST << ": " << std::strerror(rc);
            return false;
        }
        // Recorded before the wait, so that TearDown still stops a host that started but never
        // reported that it listens.
        host = pid;
        for (auto end = std::chrono::steady_clock::now() + deadline; std::chrono::steady_clock::now() < end;) {
            // Both signs are needed: the line shows that the server accepts connections, and the
            // file is what the command line uses to find it. A command run with only one of them
            // in place could fail.
            if (slurp(out).find("quorvane-test-host listening on 127.0.0.1:") != std::string::npos &&
                fs::exists(discovery()))
                return true;
            int status = 0;
            // With WNOHANG the call returns 0 while the host lives and its pid once it has ended
            // and been reaped. After that the pid may be reused by the system, so host is cleared
            // and no later signal can hit another process.
            if (::waitpid(host, &status, WNOHANG) == host) {
                host = -1;
                ADD_FAILURE() << "the test host ended: " << host_log();
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "the test host did not listen: " << host_log();
        return false;
    }

    // Sends `sig` and reaps the host; SIGKILL when it has not ended within a
    // minute (the engine's shutdown waits for its runs). The exit status, or -1.
    int stop_host(int sig) {
        if (host <= 0) return -1;
        ::kill(host, sig);
        int status = 0;
        bool ended = false;
        // Polls instead of blocking, because a host that ignores the signal would otherwise hang
        // the whole test run.
        for (auto end = std::chrono::steady_clock::now() + 60s; !ended && std::chrono::steady_clock::now() < end;) {
            ended = ::waitpid(host, &status, WNOHANG) == host;
            if (!ended) std::this_thread::sleep_for(50ms);
        }
        if (!ended) {
            ::kill(host, SIGKILL);
            ::waitpid(host, &status, 0);
        }
        host = -1;
        // Only a host that ended by itself within the minute gives its exit status. One that had
        // to be killed gives -1 even though it was reaped, and so does one that died from a
        // signal.
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Runs the built `quorvane` with this test's data directory (or `data_dir`).
    Ran run(std::vector<std::string> args, std::chrono::seconds limit = 60s, const fs::path& data_dir = {}) {
        platform::SpawnOptions o;
        o.program = QV_QUORVANE;
        o.args = std::move(args);
        // HOME and the data directory both point into the test's own tree, so the program finds
        // this test's host and not a desktop of the person running the tests. An empty data_dir
        // means the directory the host uses.
        o.env = {{"HOME", (root / "home").string()},
                 {"XDG_DATA_HOME", (data_dir.empty() ? data : data_dir).string()}};
        o.out = platform::Stdio::Pipe;
        o.err = platform::Stdio::Pipe;
        auto r = platform::run_capture(o, limit);
        EXPECT_TRUE(r.has_value());
        // The expectation above has already recorded the failure, but it does not stop the method,
        // so the missing result must not be read below.
        if (!r) return {};
        EXPECT_FALSE(r->timed_out);
        EXPECT_TRUE(r->status.code.has_value()) << "killed by signal " << r->status.signal;
        return {r->status.code.value_or(-1), r->out, r->err};
    }

    // The `data` of a success envelope printed by a command given --json.
    json data_of(const Ran& r) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // Pins the exact layout, with two-space indentation and "ok" before "data". Together with
        // the check of the ending it also shows that nothing else was printed around the envelope.
        EXPECT_THAT(r.out, StartsWith("{\n  \"ok\": true,\n  \"data\": "));
        EXPECT_THAT(r.out, EndsWith("\n}\n"));
        // The last argument turns exceptions off: text that is not JSON comes back as a discarded
        // value, which the next check reports along with the output. The caller then gets a null
        // value.
        json doc = json::parse(r.out, nullptr, false);
        if (doc.is_discarded() || !doc.is_object() || !doc.contains("data")) {
            ADD_FAILURE() << "not an envelope: " << r.out;
            return json();
        }
        return doc["data"];
    }

    // Repeats a --json command until `done` holds for its data.
    json until(const std::vector<std::string>& args, const std::function<bool(const json&)>& done,
               const std::string& what) {
        json last;
        for (auto end = std::chrono::steady_clock::now() + deadline; std::chrono::steady_clock::now() < end;) {
            Ran r = run(args);
            // A command that fails is simply tried again, and the last successful answer is kept
            // for the message. On a timeout the failure is recorded without stopping the test, and
            // the caller receives that last answer even though done never held for it.
            if (r.status == 0) {
                last = json::parse(r.out, nullptr, false).value("data", json());
                if (done(last)) return last;
            }
            std::this_thread::sleep_for(200ms);
        }
        ADD_FAILURE() << what << ": last answer " << last.dump();
        return last;
    }

    // Returns the whole snapshot that matched, so a caller can check another field of the same
    // answer, such as configId after a restart, without asking again.
    json wait_status(const std::string& project, const std::string& status) {
        return until({"status", "--project", project, "--json"},
                     [&](const json& s) { return s.value("status", "") == status; }, project + " " + status);
    }

    void wait_all_running() {
        until({"project", "list", "--json"},
              [](const json& list) {
                  for (const auto& p : list)
                      if (p["run"].value("status", "") != "running") return false;
                  // The loop finds nothing wrong with an empty list, so the count is needed to
                  // keep a short answer from passing. It ties this helper to the four projects
                  // from SetUp.
                  return list.size() == 4;
              },
              "every project running");
    }

    // A failure: exit status 1 and the text on standard error, or with --json
    // the envelope alone on standard output.
    void expect_failure(const std::vector<std::string>& args, const std::string& text) {
        std::string line;
        for (const auto& a : args) line += a + " ";
        Ran r = run(args);
        EXPECT_EQ(r.status, 1) << line;
        // The expected form follows from the arguments themselves, so one table can mix text and
        // JSON cases. In both forms the other stream must stay empty.
        bool json_mode = std::find(args.begin(), args.end(), "--json") != args.end();
        if (json_mode) {
            EXPECT_EQ(r.out, failure_envelope(text)) << line;
            EXPECT_EQ(r.err, "") << line;
        } else {
            EXPECT_EQ(r.out, "") << line;
            EXPECT_EQ(r.err, text + "\n") << line;
        }
    }

    // A failure whose text is the engine's own: one line on standard error.
    void expect_refused(const std::vector<std::string>& args) {
        Ran r = run(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        // The pattern has to match the whole text, so a second line, an empty line or a missing
        // final newline fails. The wording itself is left open.
        EXPECT_THAT(r.err, MatchesRegex("[^\n]+\n")) << args[0];
    }

    quorvane_core::testing::TempTree tree;
    fs::path root, data, web, api, twin_a, twin_b;
    std::map<std::string, std::string> ids;  // by project path
    // The pid of a host that has not been reaped yet, or -1. stop_host and TearDown act only on a
    // positive value; passing -1 to kill would address every process the user may signal.
    pid_t host = -1;
    int hosts = 0;
};

TEST_F(HostCli, ListsInTextAndJson) {
    json list = data_of(run({"project", "list", "--json"}));
    ASSERT_EQ(list.size(), 4u);
    Ran text = run({"project", "list"});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.err, "");
    // The expected text is built from the JSON answer, since ids are new in every run. It
    // therefore checks that both forms agree on the fields and on the order.
    std::string want;
    for (const auto& p : list) {
        EXPECT_EQ(p["buildType"], "node");
        EXPECT_EQ(p["run"]["status"], "idle");
        want += p["name"].get<std::string>() + "\tnode\t未运行\t" + p["id"].get<std::string>() + "\t" +
                p["path"].get<std::string>() + "\n";
    }
    EXPECT_EQ(text.out, want);  // the same projects in the same order

    json configs = data_of(run({"config", "list", "--project", "web", "--json"}));
    // The web project has five scripts, but only dev and start turn into configurations; build,
    // fail and long add none.
    ASSERT_EQ(configs.size(), 2u) << configs;
    EXPECT_EQ(configs[0]["name"], "本地开发");
    EXPECT_EQ(configs[0]["isDefault"], true);
    EXPECT_EQ(configs[1]["name"], "启动");
    Ran config_text = run({"config", "list", "--project", "web"});
    EXPECT_EQ(config_text.status, 0);
    // The default configuration is marked with "* " and the others are indented by two spaces,
    // which keeps the names aligned.
    EXPECT_EQ(config_text.out, "* 本地开发\t" + configs[0]["id"].get<std::string>() + "\tscript=dev\n  启动\t" +
                                   configs[1]["id"].get<std::string>() + "\tscript=start\n");

    // A Node project has no Spring profiles.
    Ran profiles = run({"profile", "list", "--project", "api"});
    EXPECT_EQ(profiles.status, 0);
    EXPECT_EQ(profiles.out, "没有可切换的 Spring Profile\n");
    // An empty result is a sentence in text mode but an empty array in JSON, so a program reading
    // it needs no special case.
    EXPECT_EQ(data_of(run({"profile", "list", "--project", "api", "--json"})), json::array());

    Ran status = run({"status", "--project", "api"});
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.out, "api  未运行  pid=-\n");
    json snap = data_of(run({"status", "--project", "api", "--json"}));
    EXPECT_EQ(snap["projectId"], id(api));
    EXPECT_EQ(snap["status"], "idle");
}

TEST_F(HostCli, NameOrIdResolution) {
    struct Found {
        std::string typed;
        std::string project;  // the id the status must name
        std::string line;
    } found[] = {
        {" web ", id(web), "web  未运行  pid=-\n"},
        {id(web), id(web), "web  未运行  pid=-\n"},
        {id(twin_a), id(twin_a), "twin  未运行  pid=-\n"},
        {"\t" + id(twin_b) + " ", id(twin_b), "twin  未运行  pid=-\n"},
    };
    // Surrounding blanks and tabs are ignored in names and ids alike. Both twins print the same
    // line, so only the projectId in the JSON answer proves that the right one was chosen.
    for (const auto& f : found) {
        Ran r = run({"status", "--project", f.typed});
        EXPECT_EQ(r.status, 0) << f.typed << r.err;
        EXPECT_EQ(r.out, f.line) << f.typed;
        EXPECT_EQ(data_of(run({"status", "--project", f.typed, "--json"}))["projectId"], f.project) << f.typed;
    }

    // The table fixes the matching rules: "Web" does not find web, so case counts; "本地" does not
    // find 本地开发, so a part of a name is not enough; and an argument of blanks counts as not given.
    struct Refused {
        std::vector<std::string> args;
        std::string text;
    } refused[] = {
        {{"status", "--project", "twin"}, "项目名称 twin 不唯一，请改用项目 id"},
        {{"start", "--project", " twin ", "--json"}, "项目名称 twin 不唯一，请改用项目 id"},
        {{"logs", "--project", "nosuch"}, "未找到项目 nosuch"},
        {{"status", "--project", "Web", "--json"}, "未找到项目 Web"},
        {{"stop", "--project", "  "}, "需要指定项目"},
        {{"group", "start", "--group", "后端"}, "未找到分组 后端"},
        {{"group", "stop", "--group", " ", "--json"}, "需要指定分组"},
        {{"start", "--project", "web", "--config", "nosuch"}, "未找到启动配置 nosuch"},
        {{"restart", "--project", "web", "--config", "本地", "--json"}, "未找到启动配置 本地"},
    };
    for (const auto& c : refused) expect_failure(c.args, c.text);
    // Nothing was started by the refused commands.
    json list = data_of(run({"project", "list", "--json"}));
    for (const auto& p : list) EXPECT_EQ(p["run"]["status"], "idle") << p["name"];

    // A group is found by its id as well as by its name.
    json groups = data_of(run({"group", "list", "--json"}));
    ASSERT_EQ(groups.size(), 1u);
    const std::string group_id = groups[0]["id"];
    Ran by_id = run({"group", "stop", "--group", group_id});
    EXPECT_EQ(by_id.status, 0) << by_id.err;
    // Stopping a group in which nothing runs still succeeds, with each member reported as skipped.
    // The lines come in reverse member order: twin_b, twin_a, api, web.
    EXPECT_EQ(by_id.out, "twin\t已跳过\t未在运行\ntwin\t已跳过\t未在运行\napi\t已跳过\t未在运行\nweb\t已跳过\t未在运行\n");
}

// A project whose name is another project's id: the id wins, without an
// ambiguity failure.
TEST_F(HostCli, AnExactIdWinsOverAName) {
    // Projects are added through the host's start options, so the running host has to end before
    // another can be started on the same data directory.
    ASSERT_EQ(stop_host(SIGTERM), 0);
    const fs::path named_like_web = root / id(web);
    node_project(named_like_web, "1.0.0", json::object());
    // The same data directory: the projects added before are still there.
    ASSERT_TRUE(start_host({"--add", named_like_web.string()}));
    json list = data_of(run({"project", "list", "--json"}));
    ASSERT_EQ(list.size(), 5u) << list;
    std::string other_id;
    for (const auto& p : list)
        if (p["name"] == id(web)) other_id = p["id"];
    ASSERT_EQ(other_id.size(), 32u) << list;

    Ran r = run({"status", "--project", id(web)});
    EXPECT_EQ(r.status, 0) << r.err;
    // The name at the start of the line shows which project was found. Had the name match won, the
    // line would begin with the 32-character id.
    EXPECT_EQ(r.out, "web  未运行  pid=-\n");
    EXPECT_EQ(data_of(run({"config", "list", "--project", id(web), "--json"}))[0]["projectId"], id(web));
    Ran other = run({"status", "--project", other_id});
    EXPECT_EQ(other.out, id(web) + "  未运行  pid=-\n");
}

TEST_F(HostCli, StartLogsRestartStopAndForgetAProject) {
    // The command may return before the run is fully up, so both states are accepted, and the line
    // with the running time is optional. wait_status is what settles the state afterwards.
    const std::string run_line = "web  (启动中|运行中)  pid=[0-9]+\n(已运行 [0-9]+ 秒\n)?";
    Ran started = run({"start", "--project", "web"});
    EXPECT_EQ(started.status, 0) << started.err;
    EXPECT_THAT(started.out, MatchesRegex(run_line));
    wait_status("web", "running");
    Ran status = run({"status", "--project", "web"});
    EXPECT_THAT(status.out, MatchesRegex("web  运行中  pid=[0-9]+\n(已运行 [0-9]+ 秒\n)?"));

    // The engine refuses a second start and a forget of a live run.
    expect_refused({"start", "--project", "web"});
    Ran forget_live = run({"forget", "--project", "web", "--json"});
    EXPECT_EQ(forget_live.status, 1);
    EXPECT_THAT(forget_live.out, MatchesRegex("\\{\"ok\":false,\"error\":\"[^\n]+\"\\}\n"));
    EXPECT_EQ(forget_live.err, "");

    // Logs: the server's line, the last lines, a search.
    until({"logs", "--project", "web", "--json"},
          [](const json& b) {
              for (const auto& l : b["lines"])
                  if (l["text"] == "web ready") return true;
              return false;
          },
          "the ready line in the log");
    Ran all = run({"logs", "--project", "web"});
    EXPECT_EQ(all.status, 0);
    EXPECT_THAT(all.out, HasSubstr("\nweb ready\n"));
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < all.out.size();) {
        std::size_t nl = all.out.find('\n', pos);
        // Each piece keeps its newline. For "a\nb\n" the first pass finds the newline at 1 and
        // takes two characters, "a\n", then goes on from 2. The pieces can so be joined again and
        // compared directly with the --tail output.
        lines.push_back(all.out.substr(pos, nl - pos + 1));
        pos = nl + 1;
    }
    ASSERT_GE(lines.size(), 2u);
    Ran tail = run({"logs", "--project", "web", "--tail", "2"});
    EXPECT_EQ(tail.out, lines[lines.size() - 2] + lines.back());
    json last = data_of(run({"logs", "--project", "web", "--tail", "1", "--json"}));
    ASSERT_EQ(last["lines"].size(), 1u) << last;
    // JSON lines carry the bare text, so the newline is added back before comparing.
    EXPECT_EQ(last["lines"][0]["text"].get<std::string>() + "\n", lines.back());
    Ran grep = run({"logs", "--project", "web", "--grep", "ready"});
    EXPECT_EQ(grep.status, 0);
    EXPECT_EQ(grep.out, "web ready\n");
    Ran none = run({"logs", "--project", "web", "--grep", "no such words"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");
    Ran every = run({"logs", "--project", "web", "--grep="});
    EXPECT_EQ(every.out, all.out);  // an empty search keeps every line

    // Restart with a configuration named, then with one named padded.
    json configs = data_of(run({"config", "list", "--project", "web", "--json"}));
    ASSERT_EQ(configs.size(), 2u);
    const std::string dev_config = configs[0]["id"], start_config = configs[1]["id"];
    json restarted = data_of(run({"restart", "--project", "web", "--config", "启动", "--json"}));
    EXPECT_EQ(restarted["projectId"], id(web));
    EXPECT_EQ(restarted["configId"], start_config);
    EXPECT_THAT(restarted.value("status", ""), ContainsRegex("^(starting|running)$"));
    // The restart answer may still say starting; the snapshot taken once the project runs confirms
    // that the named configuration is the one in use.
    EXPECT_EQ(wait_status("web", "running")["configId"], start_config);
    Ran again = run({"restart", "--project", "web", "--config", " 本地开发 "});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_THAT(again.out, MatchesRegex(run_line));
    EXPECT_EQ(wait_status("web", "running")["configId"], dev_config);

    Ran stopped = run({"stop", "--project", "web"});
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    EXPECT_THAT(stopped.out, ContainsRegex("^web  (停止中|已停止)  pid="));
    wait_status("web", "stopped");
    // Stopping a project that has already stopped is not an error; the command succeeds and
    // reports the state as it is.
    EXPECT_EQ(data_of(run({"stop", "--project", "web", "--json"}))["status"], "stopped");

    Ran forgot = run({"forget", "--project", "web"});
    EXPECT_EQ(forgot.status, 0) << forgot.err;
    EXPECT_EQ(forgot.out, "已清除 web 的运行记录\n");
    EXPECT_EQ(run({"status", "--project", "web"}).out, "web  未运行  pid=-\n");
    // Forgetting is repeatable as well: with no record left, the command still succeeds and
    // answers idle. The start that follows names no configuration and is expected to take the
    // default one, dev.
    EXPECT_EQ(data_of(run({"forget", "--project", "web", "--json"}))["status"], "idle");

    json fresh = data_of(run({"start", "--project", "web", "--json"}));
    EXPECT_EQ(fresh["projectId"], id(web));
    EXPECT_EQ(fresh["configId"], dev_config);
    EXPECT_THAT(fresh.value("status", ""), ContainsRegex("^(starting|running)$"));
    json stopping = data_of(run({"stop", "--project", "web", "--json"}));
    // The stop comes right after the start, perhaps before the project is fully up, and may itself
    // return before the process is gone. The wait below makes sure the run really ends.
    EXPECT_THAT(stopping.value("status", ""), ContainsRegex("^(stopping|stopped)$"));
    wait_status("web", "stopped");
}

TEST_F(HostCli, GroupCommands) {
    Ran list = run({"group", "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, group_name +
                            "\n  web\t默认配置\t未运行\n  api\t默认配置\t未运行\n"
                            "  twin\t默认配置\t未运行\n  twin\t默认配置\t未运行\n");
    json groups = data_of(run({"group", "list", "--json"}));
    ASSERT_EQ(groups.size(), 1u) << groups;
    EXPECT_EQ(groups[0]["name"], group_name);
    const std::string group_id = groups[0]["id"];
    std::vector<std::string> members;
    for (const auto& m : groups[0]["members"]) members.push_back(m["projectId"]);
    EXPECT_EQ(members, (std::vector<std::string>{id(web), id(api), id(twin_a), id(twin_b)}));

    // Reduces a group result to "id outcome" strings in the order reported. Comparing them with
    // the list built by each checks order and outcome at once, and ids tell the twins apart where
    // the text output cannot.
    auto outcomes = [](const json& result) {
        std::vector<std::string> out;
        for (const auto& m : result["results"]) out.push_back(m["projectId"].get<std::string>() + " " +
                                                              m["outcome"].get<std::string>());
        return out;
    };
    auto each = [&](const std::vector<std::string>& order, const std::string& outcome) {
        std::vector<std::string> out;
        for (const auto& p : order) out.push_back(p + " " + outcome);
        return out;
    };
    const std::vector<std::string> reverse{id(twin_b), id(twin_a), id(api), id(web)};

    Ran start = run({"group", "start", "--group", group_name});
    EXPECT_EQ(start.status, 0) << start.err;
    EXPECT_EQ(start.out, "web\t已启动\napi\t已启动\ntwin\t已启动\ntwin\t已启动\n");
    // The start command reports members as started, not as running, so the listing is compared
    // only after every project has reached that state.
    wait_all_running();
    EXPECT_EQ(run({"group", "list"}).out, group_name +
                                              "\n  web\t默认配置\t运行中\n  api\t默认配置\t运行中\n"
                                              "  twin\t默认配置\t运行中\n  twin\t默认配置\t运行中\n");
    json skipped = data_of(run({"group", "start", "--group", group_name, "--json"}));
    EXPECT_EQ(skipped["groupId"], group_id);
    // Members that already run are skipped, not restarted and not treated as a failure. Starting
    // and restarting both report in member order.
    EXPECT_EQ(outcomes(skipped), each(members, "skipped"));

    Ran restart = run({"group", "restart", "--group", group_id});
    EXPECT_EQ(restart.status, 0) << restart.err;
    EXPECT_EQ(restart.out, "web\t已重启\napi\t已重启\ntwin\t已重启\ntwin\t已重启\n");
    wait_all_running();
    json restarted = data_of(run({"group", "restart", "--group", group_name, "--json"}));
    EXPECT_EQ(outcomes(restarted), each(members, "restarted"));
    wait_all_running();

    // Stopping goes in reverse order.
    Ran stop = run({"group", "stop", "--group", group_name});
    EXPECT_EQ(stop.status, 0) << stop.err;
    EXPECT_EQ(stop.out, "twin\t已停止\ntwin\t已停止\napi\t已停止\nweb\t已停止\n");
    json again = data_of(run({"group", "stop", "--group", group_name, "--json"}));
    EXPECT_EQ(outcomes(again), each(reverse, "skipped"));
    // The states are read once without polling, so every member must already have stopped by the
    // time the stop commands have returned.
    for (const auto& p : data_of(run({"project", "list", "--json"}))) EXPECT_EQ(p["run"]["status"], "stopped");
}

TEST_F(HostCli, ExecFollowsAScriptToItsEnd) {
    Ran built = run({"exec", "--project", "web", "--script", "build"});
    EXPECT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.err, "");
    EXPECT_THAT(built.out, StartsWith("正在执行 web 的 build\n"));
    // The leading newline requires "step 1" to begin a line of its own, and the three steps must
    // follow each other with nothing in between.
    EXPECT_THAT(built.out, HasSubstr("\nstep 1\nstep 2\nstep 3\n"));
    EXPECT_THAT(built.out, EndsWith("\n退出码 0\n"));

    json done = data_of(run({"exec", "--project", "web", "--script", " build ", "--config", "启动", "--json"}));
    EXPECT_EQ(done["projectId"], id(web));
    // The script was typed as " build " and comes back trimmed. data_of also shows that in JSON
    // mode neither the script's output nor the opening line is printed on success.
    EXPECT_EQ(done["script"], "build");
    EXPECT_EQ(done["running"], false);
    EXPECT_EQ(done["exitCode"], 0);

    Ran failed = run({"exec", "--project", "web", "--script", "fail"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_THAT(failed.out, StartsWith("正在执行 web 的 fail\n"));
    EXPECT_THAT(failed.out, HasSubstr("\nabout to fail\n"));
    EXPECT_THAT(failed.out, Not(EndsWith("\n退出码 3\n")));  // the failure goes to standard error
    EXPECT_EQ(failed.err, "退出码 3\n");
    expect_failure({"exec", "--project", "web", "--script", "fail", "--json"}, "退出码 3");

    // The version is written into the manifest before the script starts.
    Ran versioned = run({"exec", "--project", "api", "--script", "build", "--version", " 2.0.0 "});
    EXPECT_EQ(versioned.status, 0) << versioned.err;
    // npm's own banner names the version it read from the manifest, so this text proves that the
    // new version was in place before npm ran. The next check shows that it stays in the file
    // afterwards.
    EXPECT_THAT(versioned.out, HasSubstr("api@2.0.0 build"));
    EXPECT_EQ(json::parse(slurp(api / "package.json"), nullptr, false).value("version", ""), "2.0.0");

    // The cases also fix the order of the checks. An unknown project is reported before the clash
    // of --cancel with --script, and a blank script counts as none, so "--cancel --script ' '"
    // passes the clash check and fails only because nothing is running.
    struct Refused {
        std::vector<std::string> args;
        std::string text;
    } refused[] = {
        {{"exec", "--project", "web"}, "请用 --script 指定 package.json 里的脚本"},
        {{"exec", "--project", "web", "--script", "  ", "--json"}, "请用 --script 指定 package.json 里的脚本"},
        {{"exec", "--project", "web", "--cancel", "--script", "build"}, "不能同时指定脚本和取消"},
        {{"exec", "--project", "web", "--cancel", "--version", "1.0.0", "--json"}, "不能同时指定版本和取消"},
        {{"exec", "--project", "nosuch", "--cancel", "--script", "build"}, "未找到项目 nosuch"},
        {{"exec", "--project", "web", "--script", "build", "--config", "nosuch"}, "未找到启动配置 nosuch"},
        {{"exec", "--project", "web", "--cancel", "--script", " "}, "没有正在执行的动作"},
        {{"exec", "--project", "api", "--cancel", "--json"}, "没有正在执行的动作"},
    };
    for (const auto& c : refused) expect_failure(c.args, c.text);
    expect_refused({"exec", "--project", "web", "--script", "nosuch"});
}

// The follower of a script and the follower started by a cancel both end
// with the cancellation, in either output form.
TEST_F(HostCli, CancelEndsAScriptAndBothFollowers) {
    const fs::path marker = web / "long.started";
    // Two passes, with the cancelling command using the other output form each time, so that both
    // roles are seen in text and in JSON.
    for (bool follower_json : {false, true}) {
        SCOPED_TRACE(follower_json ? "follower in JSON" : "follower in text");
        // The marker of the first pass would otherwise still be there in the second, and the test
        // would go on before the new script had begun.
        fs::remove(marker);
        std::vector<std::string> follow{"exec", "--project", "web", "--script", "long"};
        if (follower_json) follow.push_back("--json");
        // The follower blocks until the script ends, so it runs on its own thread. Its limit of
        // 180 seconds is longer than the script's 120, so a cancel that has no effect shows up as
        // a wrong result and not as a timeout.
        auto follower = std::async(std::launch::async, [&] { return run(follow, 180s); });
        bool began = false;
        for (auto end = std::chrono::steady_clock::now() + deadline;
             !began && std::chrono::steady_clock::now() < end;) {
            began = fs::exists(marker);
            if (!began) std::this_thread::sleep_for(100ms);
        }
        // Does not stop the test on failure. Returning here would skip the cancel, and the
        // future's destructor would then wait for the script to run out by itself.
        EXPECT_TRUE(began);
        // One script at a time per project; another project is free.
        expect_refused({"exec", "--project", "web", "--script", "build"});
        EXPECT_EQ(run({"exec", "--project", "api", "--script", "build"}).status, 0);

        // Issued whatever happened above, so that the follower ends.
        std::vector<std::string> cancel{"exec", "--project", "web", "--cancel"};
        if (!follower_json) cancel.push_back("--json");
        Ran cancelled = run(cancel);
        Ran followed = follower.get();
        // The cancelling command follows the script to its end like any follower, so it too
        // reports the cancellation as a failure with status 1.
        EXPECT_EQ(cancelled.status, 1);
        EXPECT_EQ(followed.status, 1);
        if (follower_json) {
            EXPECT_EQ(followed.out, failure_envelope("已取消"));
            EXPECT_EQ(followed.err, "");
            // No opening line; the script's latest lines, then the failure.
            EXPECT_THAT(cancelled.out, Not(HasSubstr("正在执行")));
            EXPECT_THAT(cancelled.out, HasSubstr("long begins\n"));
            EXPECT_EQ(cancelled.err, "已取消\n");
        } else {
            EXPECT_THAT(followed.out, StartsWith("正在执行 web 的 long\n"));
            EXPECT_THAT(followed.out, HasSubstr("\nlong begins\n"));
            EXPECT_EQ(followed.err, "已取消\n");
            EXPECT_EQ(cancelled.out, failure_envelope("已取消"));
            EXPECT_EQ(cancelled.err, "");
        }
    }
}

TEST_F(HostCli, UnreachableDesktop) {
    const std::vector<std::vector<std::string>> commands = {
        {"project", "list"}, {"status", "--project", "web"}, {"group", "start", "--group", group_name}};
    auto expect_all = [&](const std::string& text, const fs::path& data_dir) {
        // Each command is copied, because --json is appended for the second run and the list is
        // used again by later calls.
        for (auto args : commands) {
            Ran r = run(args, 60s, data_dir);
            EXPECT_EQ(r.status, 1) << args[0];
            EXPECT_EQ(r.out, "") << args[0];
            EXPECT_EQ(r.err, text + "\n") << args[0];
            args.push_back("--json");
            Ran j = run(args, 60s, data_dir);
            EXPECT_EQ(j.status, 1) << args[0];
            EXPECT_EQ(j.out, failure_envelope(text)) << args[0];
            EXPECT_EQ(j.err, "") << args[0];
        }
    };

    // No discovery file where the tool looks, although the host is running.
    fs::create_directories(root / "elsewhere");
    expect_all(not_running, root / "elsewhere");

    // The host's port with a token it did not issue.
    const std::string real = slurp(discovery());
    json info = json::parse(real, nullptr, false);
    ASSERT_TRUE(info.is_object()) << real;
    // The port stays the real one, so the request reaches the running host and is turned down
    // there. This must give a different message from a desktop that is not running.
    put(discovery(), json{{"port", info["port"]}, {"token", std::string(64, '0')}}.dump());
    expect_all("访问令牌无效，请重新打开 Quorvane。", data);
    put(discovery(), real);
    // With the original file back, the host answers again, so the refused requests did it no harm
    // and the last case starts from a working state.
    EXPECT_EQ(run({"project", "list"}).status, 0);

    // A host that died without cleaning up leaves its file behind; nothing
    // listens on its port any more.
    ::kill(host, SIGKILL);
    ::waitpid(host, nullptr, 0);
    // The host was reaped just above, so TearDown must find nothing to stop; its check for exit
    // status 0 could not hold after SIGKILL.
    host = -1;
    // Without the leftover file this case would only repeat the first one, where there is no
    // discovery file at all.
    ASSERT_TRUE(fs::exists(discovery()));
    expect_all(not_running, data);
}

}  // namespace
