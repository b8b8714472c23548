/*
 * Exercises the tool checks with real shell scripts in a temporary folder that serves as the
 * child's whole PATH. Scripts append a line to a log on each run, so a test can tell a cached
 * answer from a new process by counting lines. The cache tests vary the program file, the PATH and
 * the exit code between checks; the Node tests cover running side by side, the error texts and
 * which failure wins.
 */
#include "engine/tool_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace {

using namespace quorvane_core;
using namespace quorvane_core::engine;
namespace fs = std::filesystem;

struct ToolDir {
    fs::path path;
    ToolDir() {
        // mkdtemp writes the final name over the X's, so the template must be a writable array.
        char tmpl[] = "/tmp/qv-tools-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~ToolDir() { fs::remove_all(path); }

    // An executable shell script named `name` in the folder.
    void script(const std::string& name, const std::string& body) const {
        fs::path file = path / name;
        // Written beside the old file and then renamed over it: both exist at once, so the new
        // script is sure to have another inode.
        fs::path next = path / (name + ".new");
        std::ofstream(next) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(next, fs::perms::owner_all);
        fs::rename(next, file);
    }
    // A tool that logs each run to "<name>.runs" and exits with `code`.
    void counting(const std::string& name, int code = 0) const {
        // echo and exit are built into the shell, so the script works although PATH holds no
        // system folder.
        script(name, "echo run >> '" + (path / (name + ".runs")).string() + "'\nexit " + std::to_string(code));
    }
    int runs(const std::string& name) const {
        // A tool that never ran has no log; the stream then yields no text and the count is 0.
        std::ifstream in(path / (name + ".runs"));
        std::stringstream s;
        s << in.rdbuf();
        std::string text = s.str();
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
    launch::EnvList env() const { return {{"PATH", path.string()}}; }
};

Status check(const ToolDir& dir, ToolCheckCache* cache, const std::string& path_value = {}) {
    launch::EnvList env = path_value.empty() ? dir.env() : launch::EnvList{{"PATH", path_value}};
    return ensure_tool("tool", "--version", env, "no tool", std::nullopt, cache);
}

TEST(ToolCheckCache, ReusesAPassUntilTheProgramFileChanges) {
    struct Case {
        std::string what;
        std::function<void(const ToolDir&)> change;  // between the two checks
        bool runs_again;
    } cases[] = {
        {"nothing", [](const ToolDir&) {}, false},
        {"other content", [](const ToolDir& d) { d.script("tool", "# upgraded\necho run >> '" +
                                                                     (d.path / "tool.runs").string() + "'"); },
         true},
        {"same size, new time",
         [](const ToolDir& d) {
             // Only the modification time moves, to 1000000 s after the epoch; UTIME_OMIT leaves
             // the access time alone, and size and inode stay.
             timespec times[2] = {{0, UTIME_OMIT}, {1'000'000, 0}};
             ::utimensat(AT_FDCWD, (d.path / "tool").c_str(), times, 0);
         },
         true},
        {"replaced by a copy keeping size and time",
         [](const ToolDir& d) {
             struct stat before {};
             ::stat((d.path / "tool").c_str(), &before);
             // The copy is made while the original still exists, so after the rename the inode is
             // what tells them apart. It keeps the execute permission and writes to the same
             // tool.runs.
             fs::copy_file(d.path / "tool", d.path / "tool.copy");
             timespec times[2] = {before.st_atim, before.st_mtim};
             ::utimensat(AT_FDCWD, (d.path / "tool.copy").c_str(), times, 0);
             fs::rename(d.path / "tool.copy", d.path / "tool");
         },
         true},
    };
    for (const auto& c : cases) {
        // A new folder and cache for each case, so run counts start from 0.
        ToolDir dir;
        dir.counting("tool");
        ToolCheckCache cache;
        ASSERT_TRUE(check(dir, &cache).has_value()) << c.what;
        c.change(dir);
        ASSERT_TRUE(check(dir, &cache).has_value()) << c.what;
        EXPECT_EQ(dir.runs("tool"), c.runs_again ? 2 : 1) << c.what;
    }
}

TEST(ToolCheckCache, KeysOnThePathAndKeepsNoFailure) {
    ToolDir dir;
    dir.counting("tool");
    ToolCheckCache cache;
    ASSERT_TRUE(check(dir, &cache).has_value());
    // The same file reached through another PATH: the tool may find other
    // helpers there, so it is checked again.
    ASSERT_TRUE(check(dir, &cache, "/nonexistent:" + dir.path.string()).has_value());
    EXPECT_EQ(dir.runs("tool"), 2);
    // Without a cache every check runs.
    ASSERT_TRUE(check(dir, nullptr).has_value());
    EXPECT_EQ(dir.runs("tool"), 3);

    ToolDir broken;
    broken.counting("tool", 1);
    // The second round must start the tool again: had the first failure been cached, the count
    // below would be 1.
    for (int i = 0; i < 2; ++i) {
        auto r = check(broken, &cache);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, "tool 无法执行");
    }
    EXPECT_EQ(broken.runs("tool"), 2);
}

launch::LaunchPlan npm_plan(const ToolDir& dir) {
    launch::LaunchPlan plan;
    plan.program = "npm";
    plan.env = dir.env();
    return plan;
}

TEST(EnsureNode, BothChecksRunAtOnce) {
    // Each tool waits (bounded) until the other has started: run one after
    // the other, the first would give up and fail.
    ToolDir dir;
    // The script sets its own PATH because touch and sleep are not in the test folder. It gives up
    // after some 500 sleeps of 10 ms, about five seconds, and its exit code 1 then makes
    // ensure_node fail.
    auto meet = [&](const std::string& mine, const std::string& other) {
        std::string d = dir.path.string();
        dir.script(mine, "PATH=/usr/bin:/bin\ntouch '" + d + "/" + mine + ".started'\ni=0\nwhile [ ! -e '" + d + "/" + other +
                             ".started' ]; do\n  sleep 0.01\n  i=$((i+1))\n  [ $i -gt 500 ] && exit 1\ndone\nexit 0");
    };
    meet("node", "npm");
    meet("npm", "node");
    auto r = ensure_node(npm_plan(dir), false, std::nullopt);
    EXPECT_TRUE(r.has_value()) << r.error().message;
}

TEST(EnsureNode, FailuresKeepTheirTextsAndNodeComesFirst) {
    // The expected texts are spelled out here in full, so rewording one in the engine needs the
    // same edit in this test.
    const std::string no_node =
        "未找到可用的 node。请安装 Node.js，确认 nvm 或 fnm 中已有对应版本，或在启动配置里填写 Node 路径。";
    struct Case {
        int node;  // -1: absent, else the exit code
        int npm;
        std::string error;  // "" for success
    } cases[] = {
        {0, 0, ""},
        {-1, 0, no_node},
        {1, 0, "node 无法执行"},
        {0, -1, "未找到 npm。请安装该包管理器，或确认它在 PATH 中。"},
        {0, 3, "npm 无法执行"},
        {1, 1, "node 无法执行"},
        {-1, -1, no_node},
    };
    for (const auto& c : cases) {
        ToolDir dir;
        // For -1 no script is written, and with PATH limited to this folder an installed node or
        // npm cannot stand in for it.
        if (c.node >= 0) dir.counting("node", c.node);
        if (c.npm >= 0) dir.counting("npm", c.npm);
        ToolCheckCache cache;
        // The second round shares the cache with the first and must give the same answer, whether
        // it comes from the cache or from a new run.
        for (int round = 0; round < 2; ++round) {
            auto r = ensure_node(npm_plan(dir), false, std::nullopt, &cache);
            std::string what = std::to_string(c.node) + "/" + std::to_string(c.npm);
            if (c.error.empty()) {
                // gtest evaluates the streamed message only when the expectation fails, so error()
                // is not called on a success.
                EXPECT_TRUE(r.has_value()) << what << ": " << r.error().message;
            } else {
                ASSERT_FALSE(r.has_value()) << what;
                EXPECT_EQ(r.error().message, c.error) << what;
            }
        }
        // Passing checks ran once for both rounds, failing ones each time.
        if (c.node >= 0) {
            EXPECT_EQ(dir.runs("node"), c.node == 0 ? 1 : 2);
        }
        // npm is counted even where node fails first. With node 1 and npm 0 both rounds report
        // node, yet npm runs once: its check is finished and cached as ensure_node returns.
        if (c.npm >= 0) {
            EXPECT_EQ(dir.runs("npm"), c.npm == 0 ? 1 : 2);
        }
    }
}

}  // namespace
