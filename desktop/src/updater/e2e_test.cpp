// End to end: a small program in a temporary application folder checks,
// downloads and installs an update from a loopback HTTPS server, exits, and
// the install script replaces its folder and starts the new version.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "testing/temp_tree.hpp"
#include "platform/spawn.hpp"
#include "tls_server.hpp"
#include "updater_fakes.hpp"

namespace quorvane_desktop_lib::updater {
namespace {

using namespace testing;
using namespace std::chrono_literals;
namespace platform = quorvane_core::platform;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string marker(const char* version) {
    return std::string(R"({"id":"app.quorvane.desktop","version":")") + version + "\"}";
}

TEST(UpdaterEndToEnd, ProgramUpdatesItsOwnFolder) {
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        ::unsetenv(v);
    ASSERT_TRUE(TestCertificate::get().ok);
    quorvane_core::testing::TempTree t;

    // The installed application: this test's program, version 0.1.1.
    fs::path bundle = t / "apps/Quorvane";
    fs::create_directories(bundle / "bin");
    fs::copy_file(QV_UPDATER_E2E, bundle / "bin/quorvane-desktop");
    std::ofstream(bundle / "quorvane-bundle.json") << marker("0.1.1");

    // The release package: version 0.2.0 whose program notes that it ran.
    fs::path src = t / "pkgsrc/Quorvane";
    fs::create_directories(src / "bin");
    std::ofstream(src / "quorvane-bundle.json") << marker("0.2.0");
    std::ofstream(src / "bin/quorvane-desktop")
        << "#!/bin/sh\ncat \"$(dirname \"$0\")/../quorvane-bundle.json\" > \"$QV_RELAUNCH\"\n";
    fs::permissions(src / "bin/quorvane-desktop", fs::perms(0755));
    platform::SpawnOptions tar;
    tar.program = "tar";
    tar.args = {"-czf", (t / "Quorvane.tar.gz").string(), "-C", (t / "pkgsrc").string(), "Quorvane"};
    auto packed = platform::run_capture(tar);
    ASSERT_TRUE(packed && packed->status.code == 0);
    const std::string package = slurp(t / "Quorvane.tar.gz");

    std::mutex release_mu;  // the record names the server's own port
    std::string release;
    TlsServer server([&](const SeenRequest& r, Connection& c) {
        if (r.target == "/api/quorvane/release/current") {
            std::lock_guard lk(release_mu);
            c.write(http_response(200, release));
        } else if (r.target == "/files/Quorvane.tar.gz") {
            c.write(http_response(200, package));
        } else {
            c.write(http_response(404, ""));
        }
    });
    {
        std::lock_guard lk(release_mu);
        release = release_json("0.2.0", server.url("/files/Quorvane.tar.gz"), sha512_base64(package));
    }

    fs::path data_home = t.dir("data home");
    fs::path tmp = t.dir("tmp");
    platform::SpawnOptions o;
    o.program = (bundle / "bin/quorvane-desktop").string();
    o.env = {{"QUORVANE_UPDATE_BASE_URL", server.url()},
             {"QUORVANE_UPDATE_CA_FILE", TestCertificate::get().cert.string()},
             {"XDG_DATA_HOME", data_home.string()},
             {"HOME", t.dir("home").string()},
             {"TMPDIR", tmp.string()},
             {"QV_E2E_EVENTS", (t / "events").string()},
             {"QV_RELAUNCH", (t / "relaunched").string()}};
    o.err = platform::Stdio::Null;
    auto child = platform::spawn(o);
    ASSERT_TRUE(child);
    // Reaped at once: the script waits until the process is gone, and a
    // zombie still counts as running.
    auto status = platform::wait_child(child->pid);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);

    fs::path app_dir = data_home / "app.quorvane.desktop";
    std::string log;
    for (int i = 0; i < 1500 && log.find(" done") == std::string::npos; ++i) {
        std::this_thread::sleep_for(10ms);
        log = slurp(app_dir / "update.log");
    }
    EXPECT_NE(log.find("parent process exited"), std::string::npos) << log;
    EXPECT_NE(log.find(" done"), std::string::npos) << log;
    for (int i = 0; i < 500 && slurp(t / "relaunched").empty(); ++i) std::this_thread::sleep_for(10ms);

    EXPECT_EQ(slurp(bundle / "quorvane-bundle.json"), marker("0.2.0"));
    EXPECT_EQ(slurp(t / "relaunched"), marker("0.2.0"));
    EXPECT_FALSE(fs::exists(t / "apps/.quorvane-update"));
    EXPECT_FALSE(fs::exists(t / "apps/.quorvane-previous"));
    // The script's folder and the extraction folder; the latter goes when the
    // script exits, just after it logged "done".
    for (int i = 0; i < 500 && !fs::is_empty(tmp); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_EQ(slurp(app_dir / "updates/0.2.0-Quorvane.tar.gz"), package);

    std::vector<std::string> states;
    std::ifstream events(t / "events");
    for (std::string line; std::getline(events, line);) {
        ASSERT_TRUE(line.starts_with("updater:status ")) << line;
        std::string state = Json::parse(line.substr(15))["state"];
        if (states.empty() || states.back() != state) states.push_back(state);
    }
    EXPECT_EQ(states, (std::vector<std::string>{"checking", "available", "downloading", "downloaded"}));
}

}  // namespace
}  // namespace quorvane_desktop_lib::updater
