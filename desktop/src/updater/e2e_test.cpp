// End to end: a small program in a temporary application folder checks,
// downloads and installs an update from a loopback HTTPS server, exits, and
// the install script replaces its folder and starts the new version.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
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

// The installed application (this test's program, version 0.1.1) in
// <root>/apps/Quorvane, a release host offering version 0.2.0 whose program
// notes that it ran, says it is up in the data folder's lock file as the
// desktop does, and keeps running a few seconds, and the program's
// surroundings.
class EndToEnd {
public:
    EndToEnd() {
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
            ::unsetenv(v);
        fs::create_directories(bundle / "bin");
        fs::copy_file(QV_UPDATER_E2E, bundle / "bin/quorvane-desktop");
        std::ofstream(bundle / "quorvane-bundle.json") << marker("0.1.1");

        fs::path src = t / "pkgsrc/Quorvane";
        fs::create_directories(src / "bin");
        fs::create_directories(src / "resources");
        std::ofstream(src / "quorvane-bundle.json") << marker("0.2.0");
        std::ofstream(src / "bin/quorvane-desktop")
            << "#!/bin/sh\ncat \"$(dirname \"$0\")/../quorvane-bundle.json\" > \"$QV_RELAUNCH\"\n"
               "printf 'running %s\\n' $$ > \"$QV_LOCK\"\nexec sleep 5\n";
        std::ofstream(src / "resources/quorvane") << "#!/bin/sh\n";
        fs::permissions(src / "bin/quorvane-desktop", fs::perms(0755));
        fs::permissions(src / "resources/quorvane", fs::perms(0755));
        platform::SpawnOptions tar;
        tar.program = "tar";
        tar.args = {"-czf", (t / "Quorvane.tar.gz").string(), "-C", (t / "pkgsrc").string(), "Quorvane"};
        auto packed = platform::run_capture(tar);
        ok = packed && packed->status.code == 0;
        package = slurp(t / "Quorvane.tar.gz");
        release = release_json("0.2.0", server.url("/files/Quorvane.tar.gz"), sha512_base64(package));
        // Readable by another user too (the unwritable-folder case runs as one).
        fs::copy_file(TestCertificate::get().cert, t / "cert.pem");
        fs::permissions(t / "cert.pem", fs::perms(0644));
    }

    platform::SpawnOptions program() {
        platform::SpawnOptions o;
        o.program = (bundle / "bin/quorvane-desktop").string();
        o.env = {{"QUORVANE_UPDATE_BASE_URL", server.url()},
                 {"QUORVANE_UPDATE_CA_FILE", (t / "cert.pem").string()},
                 {"XDG_DATA_HOME", data_home.string()},
                 {"HOME", home.string()},
                 {"TMPDIR", tmp.string()},
                 {"QV_E2E_EVENTS", (t / "events").string()},
                 {"QV_RELAUNCH", (t / "relaunched").string()},
                 {"QV_LOCK", (app_dir() / "quorvane-desktop.lock").string()}};
        return o;
    }
    fs::path app_dir() const { return data_home / "app.quorvane.desktop"; }

    quorvane_core::testing::TempTree t;
    fs::path bundle = t / "apps/Quorvane";
    fs::path data_home = t.dir("data home");
    fs::path home = t.dir("home");
    fs::path tmp = t.dir("tmp");
    std::string package;
    bool ok = false;
    fs::path unwritable;  // made read-only while the program runs
    fs::path mounted;     // a file system mounted for the case

private:
    std::mutex release_mu_;  // the record names the server's own port
    std::string release;

public:
    TlsServer server{[this](const SeenRequest& r, Connection& c) {
        if (r.target == "/api/quorvane/release/current") {
            std::lock_guard lk(release_mu_);
            c.write(http_response(200, release));
        } else if (r.target == "/files/Quorvane.tar.gz") {
            c.write(http_response(200, package));
        } else {
            c.write(http_response(404, ""));
        }
    }};
};

TEST(UpdaterEndToEnd, ProgramUpdatesItsOwnFolder) {
    ASSERT_TRUE(TestCertificate::get().ok);
    EndToEnd e;
    ASSERT_TRUE(e.ok);
    auto& t = e.t;
    platform::SpawnOptions o = e.program();
    o.err = platform::Stdio::Null;
    auto child = platform::spawn(o);
    ASSERT_TRUE(child);
    // Reaped at once: the script waits until the process is gone, and a
    // zombie still counts as running.
    auto status = platform::wait_child(child->pid);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);

    fs::path app_dir = e.app_dir();
    std::string log;
    for (int i = 0; i < 1500 && log.find(" done") == std::string::npos; ++i) {
        std::this_thread::sleep_for(10ms);
        log = slurp(app_dir / "update.log");
    }
    EXPECT_NE(log.find("parent process exited"), std::string::npos) << log;
    EXPECT_NE(log.find(" done"), std::string::npos) << log;
    for (int i = 0; i < 500 && slurp(t / "relaunched").empty(); ++i) std::this_thread::sleep_for(10ms);

    EXPECT_EQ(slurp(e.bundle / "quorvane-bundle.json"), marker("0.2.0"));
    EXPECT_EQ(slurp(t / "relaunched"), marker("0.2.0"));
    EXPECT_FALSE(fs::exists(t / "apps/.quorvane-update"));
    EXPECT_FALSE(fs::exists(t / "apps/.quorvane-previous"));
    EXPECT_FALSE(fs::exists(app_dir / "update-failed"));
    // The script's folder and the extraction folder; the latter goes when the
    // script exits, just after it logged "done".
    for (int i = 0; i < 500 && !fs::is_empty(e.tmp); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(fs::is_empty(e.tmp));
    EXPECT_EQ(slurp(app_dir / "updates/0.2.0-Quorvane.tar.gz"), e.package);

    std::vector<std::string> states;
    std::ifstream events(t / "events");
    for (std::string line; std::getline(events, line);) {
        ASSERT_TRUE(line.starts_with("updater:status ")) << line;
        std::string state = Json::parse(line.substr(15))["state"];
        if (states.empty() || states.back() != state) states.push_back(state);
    }
    EXPECT_EQ(states, (std::vector<std::string>{"checking", "available", "downloading", "downloaded"}));
}

// Root writes anywhere: the program then runs as another user, with what it
// needs open to that user.
void as_other_user(EndToEnd& e, platform::SpawnOptions& o) {
    for (const fs::path& p : {e.t.root(), e.bundle, e.bundle / "bin"}) fs::permissions(p, fs::perms(0755));
    for (const fs::path& p : {e.t / "apps", e.data_home, e.home, e.tmp, e.t.dir("events dir")})
        ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    o.env.emplace_back("QV_E2E_EVENTS", (e.t / "events dir/events").string());
    o.args.insert(o.args.begin(), o.program);
    o.args.insert(o.args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups"});
    o.program = "setpriv";
}

// An install that could not finish is refused while the program still runs:
// it says why, does not exit for the install, and nothing is moved.
TEST(UpdaterEndToEnd, RefusedBeforeQuitting) {
    ASSERT_TRUE(TestCertificate::get().ok);
    const bool root = ::geteuid() == 0;
    struct Row {
        std::string name;
        // false when the case cannot be made on this machine
        std::function<bool(EndToEnd&, platform::SpawnOptions&)> setup;
        std::function<std::string(EndToEnd&)> message;
    } rows[] = {
        {"a foreign file in the application folder",
         [](EndToEnd& e, platform::SpawnOptions&) {
             std::ofstream(e.bundle / "notes.txt") << "mine";
             return true;
         },
         [](EndToEnd& e) { return "应用目录中还有其他文件，无法原地更新：" + e.bundle.string(); }},
        {"a parent folder the user cannot write",
         [&](EndToEnd& e, platform::SpawnOptions& o) {
             if (root) as_other_user(e, o);
             e.unwritable = e.t / "apps";
             return true;
         },
         [](EndToEnd& e) { return "无法写入应用目录所在的文件夹，无法原地更新：" + (e.t / "apps").string(); }},
        {"a temporary folder the user cannot write",
         [&](EndToEnd& e, platform::SpawnOptions& o) {
             if (root) as_other_user(e, o);
             e.unwritable = e.tmp;
             return true;
         },
         [](EndToEnd& e) { return "临时目录不可写，无法原地更新：" + e.tmp.string(); }},
        // As `sudo cmake --install` into a folder of the user's makes it:
        // its entries can be neither moved nor removed.
        {"an application folder of root's",
         [&](EndToEnd& e, platform::SpawnOptions& o) {
             if (root) as_other_user(e, o);
             return root;
         },
         [](EndToEnd& e) { return "应用目录中有无法修改的文件夹，无法原地更新：" + e.bundle.string(); }},
        {"a previous version left by an earlier update that cannot be removed",
         [&](EndToEnd& e, platform::SpawnOptions& o) {
             if (!root) return false;
             fs::create_directories(e.t / "apps/.quorvane-previous/bin");
             std::ofstream(e.t / "apps/.quorvane-previous/bin/quorvane-desktop") << "older";
             as_other_user(e, o);
             // The user's own but for the leftover's bin/.
             for (const fs::path& p : {e.bundle, e.bundle / "bin", e.t / "apps/.quorvane-previous"})
                 if (::chown(p.c_str(), 65534, 65534) != 0) return false;
             return true;
         },
         [](EndToEnd& e) {
             return "无法删除上次更新留下的文件夹，无法原地更新：" + (e.t / "apps/.quorvane-previous").string();
         }},
        // A small tmpfs as the temporary folder: the package and its
        // unpacked files do not fit.
        {"a temporary folder too small for the package",
         [](EndToEnd& e, platform::SpawnOptions&) {
             platform::SpawnOptions m;
             m.program = "mount";
             m.args = {"-t", "tmpfs", "-o", "size=8k", "tmpfs", e.tmp.string()};
             auto r = platform::run_capture(m);
             if (!r || r->status.code != 0) return false;
             e.mounted = e.tmp;
             return true;
         },
         [](EndToEnd& e) { return "磁盘空间不足，无法安装更新：" + e.tmp.string(); }},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        EndToEnd e;
        ASSERT_TRUE(e.ok);
        platform::SpawnOptions o = e.program();
        if (!r.setup(e, o)) {
            std::printf("skipped here: %s\n", r.name.c_str());
            continue;
        }
        std::optional<fs::perms> before;
        if (!e.unwritable.empty()) {
            before = fs::status(e.unwritable).permissions();
            fs::permissions(e.unwritable, fs::perms(0555));
        }
        auto run = platform::run_capture(o, 60s);
        if (before) fs::permissions(e.unwritable, *before);
        const bool tmp_empty = fs::is_empty(e.tmp);
        if (!e.mounted.empty()) {
            platform::SpawnOptions u;
            u.program = "umount";
            u.args = {e.mounted.string()};
            auto unmounted = platform::run_capture(u);
            EXPECT_TRUE(unmounted && unmounted->status.code == 0);
        }
        ASSERT_TRUE(run);
        EXPECT_EQ(run->status.code, 1);
        EXPECT_NE(run->err.find("install refused: " + r.message(e)), std::string::npos) << run->err;
        EXPECT_EQ(slurp(e.bundle / "quorvane-bundle.json"), marker("0.1.1"));
        EXPECT_TRUE(fs::exists(e.bundle / "bin/quorvane-desktop"));
        EXPECT_FALSE(fs::exists(e.app_dir() / "update.log"));  // no script ran
        EXPECT_TRUE(tmp_empty);
        EXPECT_FALSE(fs::exists(e.t / "relaunched"));
    }
}

}  // namespace
}  // namespace quorvane_desktop_lib::updater
