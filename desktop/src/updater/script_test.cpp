// The install script run by bash on temporary application folders, with stub
// programs first on PATH where a failure has to be provoked (the tests run as
// root, so permissions cannot make cp or mv fail).

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "testing/temp_tree.hpp"
#include "platform/spawn.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace platform = quorvane_core::platform;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The stub program of a bundle writes the marker it sees into $QV_RELAUNCH.
const char* stub_program =
    "#!/bin/sh\ncat \"$(dirname \"$0\")/../quorvane-bundle.json\" > \"$QV_RELAUNCH\"\n";

std::string marker(const char* version) {
    return std::string(R"({"id":"app.quorvane.desktop","version":")") + version + "\"}";
}

pid_t dead_pid() {
    platform::SpawnOptions o;
    o.program = "/bin/true";
    auto child = platform::spawn(o);
    if (!child) return 0;
    platform::wait_child(child->pid);
    return child->pid;
}

struct Case {
    std::string name;
    enum Pid { Dead, Live } pid = Dead;
    enum Package { Good, Missing, Corrupt, Deep4, Deep3 } package = Good;
    std::string stubs;  // "cp", "mv1", "mv2"
    std::vector<std::string> log;  // after the start line
    int exit;
    const char* bundle_version;
    const char* relaunch;  // version seen by the relaunched program, "" for none
};

class InstallScript : public ::testing::Test {
protected:
    quorvane_core::testing::TempTree t;

    // Runs one case and checks the log, the exit status, the folders left and the relaunch.
    void run(const Case& c) {
        SCOPED_TRACE(c.name);
        fs::path root = t.dir(c.name);
        fs::path bundle = root / "My Apps/Quorvane";
        fs::create_directories(bundle / "bin");
        std::ofstream(bundle / "quorvane-bundle.json") << marker("0.1.1");
        std::ofstream(bundle / "bin/quorvane-desktop") << stub_program;
        fs::permissions(bundle / "bin/quorvane-desktop", fs::perms(0755));

        // The package: Quorvane/ at the top, or nested for the depth cases.
        fs::path src = root / "pkgsrc";
        fs::path top = c.package == Case::Deep4   ? src / "a/b/c/Quorvane"
                       : c.package == Case::Deep3 ? src / "a/b/Quorvane"
                                                  : src / "Quorvane";
        fs::create_directories(top / "bin");
        std::ofstream(top / "quorvane-bundle.json") << marker("0.2.0");
        std::ofstream(top / "bin/quorvane-desktop") << stub_program;
        fs::permissions(top / "bin/quorvane-desktop", fs::perms(0755));
        fs::path data = root / "data dir";
        fs::create_directories(data / "updates");
        fs::path package = data / "updates/0.2.0-Quorvane.tar.gz";
        if (c.package == Case::Corrupt) {
            std::ofstream(package) << "not a gzip archive";
        } else if (c.package != Case::Missing) {
            platform::SpawnOptions tar;
            tar.program = "tar";
            tar.args = {"-czf", package.string(), "-C", src.string(),
                        c.package == Case::Good ? "Quorvane" : "a"};
            auto r = platform::run_capture(tar);
            ASSERT_TRUE(r && r->status.code == 0);
        }

        // Stubs: an instant sleep always; failing cp or mv when asked.
        fs::path stubs = root / "stubs";
        fs::create_directories(stubs);
        auto stub = [&](const char* name, const std::string& body) {
            std::ofstream(stubs / name) << "#!/bin/bash\n" << body;
            fs::permissions(stubs / name, fs::perms(0755));
        };
        stub("sleep", "exit 0\n");
        if (c.stubs == "cp") stub("cp", "exit 1\n");
        if (c.stubs.starts_with("mv")) {
            stub("mv", "n=$(cat \"" + (root / "mv-count").string() +
                           "\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"" +
                           (root / "mv-count").string() + "\"\nif [ $n -eq " + c.stubs.substr(2) +
                           " ]; then exit 1; fi\nexec /bin/mv \"$@\"\n");
        }

        // The script deletes itself: each case runs a private copy.
        fs::path priv = root / "private";
        fs::create_directories(priv);
        fs::copy_file(QV_UPDATER_SCRIPT, priv / "linux-update.sh");
        fs::path tmp = root / "tmp";
        fs::create_directories(tmp);

        std::optional<platform::Child> live;
        pid_t pid = 0;
        if (c.pid == Case::Live) {
            platform::SpawnOptions o;
            o.program = "/bin/sleep";  // the real one, not the stub
            o.args = {"600"};
            auto child = platform::spawn(o);
            ASSERT_TRUE(child);
            pid = child->pid;
            live = std::move(*child);
        } else {
            pid = dead_pid();
        }

        fs::path log = data / "update.log";
        fs::path relaunch = root / "relaunched";
        platform::SpawnOptions o;
        o.program = "/bin/bash";
        o.args = {(priv / "linux-update.sh").string(), bundle.string(), package.string(), log.string(),
                  std::to_string(pid)};
        o.env = {{"PATH", stubs.string() + ":" + std::getenv("PATH")},
                 {"QV_RELAUNCH", relaunch.string()},
                 {"TMPDIR", tmp.string()}};
        auto r = platform::run_capture(o, 60s);
        if (live) {
            ::kill(live->pid, SIGKILL);
            platform::wait_child(live->pid);
        }
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status.code, c.exit);

        auto lines = lines_of(read_file(log));
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d start linux update pid=)" +
                                                          std::to_string(pid))))
            << lines[0];
        std::vector<std::string> rest(lines.begin() + 1, lines.end());
        if (c.package == Case::Corrupt) {
            // gzip and tar say why before the script does.
            ASSERT_GE(rest.size(), 3u);
            EXPECT_EQ(rest.front(), "parent process exited");
            EXPECT_EQ(rest.back(), "extract failed");
        } else if (!c.log.empty() && c.log.back() == "done") {
            ASSERT_EQ(rest.size(), c.log.size());
            EXPECT_EQ(rest[0], c.log[0]);
            EXPECT_TRUE(std::regex_match(rest.back(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d done)")))
                << rest.back();
        } else {
            EXPECT_EQ(rest, c.log);
        }

        EXPECT_EQ(read_file(bundle / "quorvane-bundle.json"), marker(c.bundle_version));
        if (*c.relaunch) {
            for (int i = 0; i < 500 && read_file(relaunch).empty(); ++i) std::this_thread::sleep_for(10ms);
            EXPECT_EQ(read_file(relaunch), marker(c.relaunch));
        } else {
            std::this_thread::sleep_for(100ms);
            EXPECT_FALSE(fs::exists(relaunch));
        }

        EXPECT_FALSE(fs::exists(priv));  // the script and its folder are gone
        EXPECT_TRUE(fs::is_empty(tmp));  // so is the extraction folder
        EXPECT_FALSE(fs::exists(root / "My Apps/.quorvane-previous"));
        bool stage_left = c.stubs == "mv2";  // "replace failed" leaves it for the next run
        EXPECT_EQ(fs::exists(root / "My Apps/.quorvane-update"), stage_left);
    }
};

TEST_F(InstallScript, Cases) {
    const Case cases[] = {
        {"good", Case::Dead, Case::Good, "", {"parent process exited", "done"}, 0, "0.2.0", "0.2.0"},
        {"live parent", Case::Live, Case::Good, "", {"abort: parent process still alive"}, 1, "0.1.1", ""},
        {"package missing", Case::Dead, Case::Missing, "", {"parent process exited", "package missing"}, 1,
         "0.1.1", "0.1.1"},
        {"corrupt package", Case::Dead, Case::Corrupt, "", {}, 1, "0.1.1", "0.1.1"},
        {"bundle 4 deep", Case::Dead, Case::Deep4, "", {"parent process exited", "package missing bundle"}, 1,
         "0.1.1", "0.1.1"},
        {"bundle 3 deep", Case::Dead, Case::Deep3, "", {"parent process exited", "done"}, 0, "0.2.0", "0.2.0"},
        {"copy fails", Case::Dead, Case::Good, "cp", {"parent process exited", "copy failed"}, 1, "0.1.1",
         "0.1.1"},
        {"backup fails", Case::Dead, Case::Good, "mv1", {"parent process exited", "backup failed"}, 1, "0.1.1",
         "0.1.1"},
        {"replace fails", Case::Dead, Case::Good, "mv2", {"parent process exited", "replace failed"}, 1,
         "0.1.1", "0.1.1"},
    };
    for (const Case& c : cases) run(c);
}

}  // namespace
