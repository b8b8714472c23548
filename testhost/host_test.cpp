// The test host as the end-to-end tests use it: a real child process with its
// own data directory, driven over loopback.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/http_server.hpp"
#include "testing/temp_tree.hpp"
#include "server/client_test_support.hpp"
#include "spawn_test_host.hpp"


namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Reads until the end of the stream rather than by file size, so it also works for /proc files. A
// file that cannot be opened gives an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The order of the members matters: path is initialised from tree, so tree must come first.
struct TempDir {
    quorvane_core::testing::TempTree tree;
    fs::path path = tree.root();
};

// Owns one child process. pid_ is positive only while there is a child still to be reaped;
// wait_ready() and stop() set it to -1 once waitpid has collected the exit, so the destructor
// cannot signal a pid that the system has since given to another process.
class Host {
public:
    // The directories must exist before the spawn, since the child's output files are opened under
    // root. The error code is not kept: a failed start shows as pid_ being -1.
    Host(const fs::path& root, const std::vector<std::string>& args) : root_(root) {
        fs::create_directories(root / "home");
        fs::create_directories(root / "data");
        int rc = 0;
        quorvane_test::HostDirs dirs{root / "home", root / "data", root / "stdout", root / "stderr"};
        pid_ = quorvane_test::spawn_test_host(QV_TEST_HOST, dirs, args, {}, rc);
    }
    // Covers tests that leave early through a failed ASSERT. The waitpid after the kill reaps the
    // child, so no zombie stays behind.
    ~Host() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }
    // The tests use this file in two ways: its appearance with a port means the host is ready, and
    // its absence after the exit shows that the host cleaned up.
    fs::path discovery() const { return root_ / "data" / "app.quorvane.desktop" / "server.json"; }
    std::string err() const { return read_file(root_ / "stderr"); }

    // Port and token once the host has published them.
    bool wait_ready(uint16_t& port, std::string& token) {
        // 600 rounds of 50 ms give the host about 30 seconds.
        for (int i = 0; i < 600; ++i) {
            if (fs::exists(discovery())) {
                // Exceptions are off, so a file caught half written yields a discarded value,
                // fails is_object() and is read again in the next round.
                auto j = nlohmann::json::parse(read_file(discovery()), nullptr, false);
                if (j.is_object() && j.contains("port")) {
                    port = j["port"].get<uint16_t>();
                    token = j["token"].get<std::string>();
                    return true;
                }
            }
            int status = 0;
            // A host that exits before publishing ends the wait at once instead of using up the
            // time limit.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Sends `sig` and waits for the exit; the exit status, or -1.
    int stop(int sig) {
        ::kill(pid_, sig);
        // 1200 rounds of 50 ms allow about a minute. On a timeout pid_ stays set, so the
        // destructor still kills the child.
        for (int i = 0; i < 1200; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                // Death by a signal also gives -1, so a result of 0 proves that the host ended by
                // its own normal exit.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(50ms);
        }
        return -1;
    }

private:
    fs::path root_;
    pid_t pid_ = -1;
};

std::optional<quorvane_core::server::testing::Answer> get(uint16_t port, const std::string& token,
                                                          const std::string& target) {
    return quorvane_core::server::testing::request(
        port, "GET " + target + " HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\n\r\n");
}

// Content-Length counts the bytes of the body, so "{}" is sent with a length of 2.
std::optional<quorvane_core::server::testing::Answer> post(uint16_t port, const std::string& token,
                                                           const std::string& target, const std::string& body) {
    return quorvane_core::server::testing::request(
        port, "POST " + target + " HTTP/1.1\r\nAuthorization: Bearer " + token +
                  "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

// Signal 0 delivers nothing and only checks that the pid exists. The guard matters because kill
// takes 0 and negative values as process groups. An exited process that nobody has reaped yet
// still counts as alive.
bool process_alive(int pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// The exit shuts the engine down the way the application's exit does: a run
// started through the control server does not outlive the host.
TEST(TestHost, ShutdownStopsRunsStartedThroughTheServer) {
    TempDir tmp;
    const fs::path app = tmp.path / "ticker";
    fs::create_directories(app);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the host starts. The interval keeps the script running until something stops it.
    std::ofstream(app / "package.json")
        << R"({"name":"ticker","scripts":{"dev":"node -e \"console.log('up'); setInterval(() => {}, 1000)\""}})";
    Host host(tmp.path, {"--add", app.string()});
    uint16_t port = 0;
    std::string token;
    ASSERT_TRUE(host.wait_ready(port, token)) << host.err();

    auto list = get(port, token, "/v1/projects");
    ASSERT_TRUE(list);
    auto projects = nlohmann::json::parse(list->body)["data"];
    ASSERT_EQ(projects.size(), 1u) << list->body;
    const std::string id = projects[0]["id"];

    auto started = post(port, token, "/v1/projects/" + id + "/start", "{}");
    ASSERT_TRUE(started);
    ASSERT_EQ(started->status, 200u) << started->body;
    auto snap = nlohmann::json::parse(started->body)["data"];
    ASSERT_TRUE(snap["pid"].is_number()) << started->body;
    // This is the process of the run, not the host itself, which host.pid() would give.
    const int pid = snap["pid"].get<int>();
    EXPECT_TRUE(process_alive(pid));

    EXPECT_EQ(host.stop(SIGTERM), 0) << host.err();
    bool gone = false;
    // Polls for up to 10 seconds, since the process may still be waiting to be reaped when the
    // host has already gone.
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = !process_alive(pid);
        if (!gone) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(gone);
}

TEST(TestHost, AddsFoldersServesThemAndCleansUpOnSigterm) {
    TempDir tmp;
    const fs::path app = tmp.path / "shop-web";
    fs::create_directories(app);
    std::ofstream(app / "package.json") << R"({"name":"shop-web","scripts":{"dev":"vite","build":"vite build"}})";
    const fs::path missing = tmp.path / "nowhere";

    // One good folder, one that does not exist and one repeat: only the first becomes a project,
    // and the other two each leave a message on stderr.
    Host host(tmp.path, {"--add", app.string(), "--add", missing.string(), "--add", app.string()});
    uint16_t port = 0;
    std::string token;
    ASSERT_TRUE(host.wait_ready(port, token)) << host.err();

    auto a = get(port, token, "/v1/projects");
    ASSERT_TRUE(a);
    ASSERT_EQ(a->status, 200u) << a->body;
    auto j = nlohmann::json::parse(a->body);
    ASSERT_EQ(j["data"].size(), 1u) << a->body;
    EXPECT_EQ(j["data"][0]["name"], "shop-web");
    EXPECT_EQ(j["data"][0]["buildType"], "node");

    // The folders that could not be added are reported with the error's text;
    // the host carried on with the others.
    const std::string err = host.err();
    EXPECT_NE(err.find("路径不存在"), std::string::npos) << err;
    EXPECT_NE(err.find("该目录已经添加"), std::string::npos) << err;

    EXPECT_EQ(host.stop(SIGTERM), 0);
    EXPECT_FALSE(fs::exists(host.discovery()));
    quorvane_core::server::testing::Client c(port);
    EXPECT_FALSE(c.connected());
}

// --group gathers the folders that were added, in the order given, so the
// command-line tests have a group to start and stop.
TEST(TestHost, GroupOfTheAddedFoldersInTheirOrder) {
    TempDir tmp;
    for (const char* name : {"zeta", "alpha"}) {
        fs::create_directories(tmp.path / name);
        std::ofstream(tmp.path / name / "package.json") << "{\"name\":\"" << name << "\",\"scripts\":{\"dev\":\"vite\"}}";
    }
    // The names run against the alphabet, so a sorted list would fail the checks below. The
    // missing folder adds no member, and the place of --group among the options does not matter,
    // as the group is made after all the folders are added. The spaces around the name are
    // expected to be trimmed.
    Host host(tmp.path, {"--add", (tmp.path / "zeta").string(), "--add", (tmp.path / "nowhere").string(),
                         "--group", " 全部 ", "--add", (tmp.path / "alpha").string()});
    uint16_t port = 0;
    std::string token;
    ASSERT_TRUE(host.wait_ready(port, token)) << host.err();
    auto a = get(port, token, "/v1/groups");
    ASSERT_TRUE(a);
    auto groups = nlohmann::json::parse(a->body)["data"];
    ASSERT_EQ(groups.size(), 1u) << a->body;
    EXPECT_EQ(groups[0]["name"], "全部");
    ASSERT_EQ(groups[0]["members"].size(), 2u) << a->body;
    EXPECT_EQ(groups[0]["members"][0]["name"], "zeta");
    EXPECT_EQ(groups[0]["members"][1]["name"], "alpha");
    EXPECT_EQ(host.stop(SIGTERM), 0);

    // A name the engine refuses ends the host instead of serving without it.
    TempDir other;
    // The host exits before it starts its server, so wait_ready() returns false through its
    // waitpid check and leaves port and token untouched.
    Host refused(other.path, {"--group", "  "});
    EXPECT_FALSE(refused.wait_ready(port, token));
    EXPECT_NE(refused.err().find("--group"), std::string::npos) << refused.err();
}

// The engine does not link libcurl: the first HTTP readiness probe loads it,
// and the probe then works as in a program that links it.
TEST(TestHost, HttpReadinessLoadsLibcurlOnFirstProbe) {
    // Declared before the host and so destroyed after it, which keeps the health address in place
    // for as long as the host may probe it.
    quorvane_core::testing::TestHttpServer health({503, 204});
    TempDir tmp;
    const fs::path app = tmp.path / "api";
    fs::create_directories(app);
    std::ofstream(app / "package.json")
        << R"({"name":"api","scripts":{"dev":"node -e \"setInterval(() => {}, 1000)\""}})";
    Host host(tmp.path, {"--add", app.string(), "--ready-url", health.url()});
    uint16_t port = 0;
    std::string token;
    ASSERT_TRUE(host.wait_ready(port, token)) << host.err();
    // The maps file lists what is mapped into the process, so a library loaded at run time appears
    // in it. This first read comes before any run is started and must not find libcurl.
    const fs::path maps = "/proc/" + std::to_string(host.pid()) + "/maps";
    EXPECT_EQ(read_file(maps).find("libcurl"), std::string::npos);

    auto list = get(port, token, "/v1/projects");
    ASSERT_TRUE(list);
    const std::string id = nlohmann::json::parse(list->body)["data"][0]["id"];
    auto started = post(port, token, "/v1/projects/" + id + "/start", "{}");
    ASSERT_TRUE(started);
    ASSERT_EQ(started->status, 200u) << started->body;
    // The start answers without waiting for the probe, so the run is not yet "running" here.
    EXPECT_EQ(nlohmann::json::parse(started->body)["data"]["status"], "starting") << started->body;

    std::string status;
    // Asks for the status every 50 ms, for at most 200 rounds or about 10 seconds.
    for (int i = 0; i < 200 && status != "running"; ++i) {
        std::this_thread::sleep_for(50ms);
        auto st = get(port, token, "/v1/projects/" + id + "/status");
        ASSERT_TRUE(st);
        status = nlohmann::json::parse(st->body)["data"]["status"];
    }
    EXPECT_EQ(status, "running");
    // At least two requests show that the probe was repeated after its first answer.
    EXPECT_GE(health.requests(), 2);
    EXPECT_NE(read_file(maps).find("libcurl"), std::string::npos);
    EXPECT_EQ(host.stop(SIGTERM), 0) << host.err();
}

// SIGINT must lead to the same orderly exit as SIGTERM, with status 0 and the discovery file
// removed.
TEST(TestHost, RunsWithoutProjectsAndStopsOnSigint) {
    TempDir tmp;
    Host host(tmp.path, {});
    uint16_t port = 0;
    std::string token;
    ASSERT_TRUE(host.wait_ready(port, token)) << host.err();
    auto a = get(port, token, "/v1/projects");
    ASSERT_TRUE(a);
    // Compares the whole body, so an empty list must arrive as [] and not as null or a missing
    // field.
    EXPECT_EQ(a->body, R"({"ok":true,"data":[]})");
    EXPECT_EQ(host.stop(SIGINT), 0);
    EXPECT_FALSE(fs::exists(host.discovery()));
}

}  // namespace
