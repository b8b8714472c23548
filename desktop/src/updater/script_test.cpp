// The install script run by bash on temporary application folders, with stub
// programs first on PATH where a failure has to be provoked (the tests run as
// root, so permissions cannot make cp or mv fail) and a sleep that is short.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <openssl/evp.h>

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

// The stub program of a bundle writes the marker it sees into $QV_RELAUNCH
// and keeps running a while, as a program that started does (the real sleep:
// the stubbed one returns at once).
const char* stub_program =
    "#!/bin/sh\ncat \"$(dirname \"$0\")/../quorvane-bundle.json\" > \"$QV_RELAUNCH\"\nexec /bin/sleep 2\n";
// A program that does not start: it ends at once.
const char* dying_program =
    "#!/bin/sh\ncat \"$(dirname \"$0\")/../quorvane-bundle.json\" > \"$QV_RELAUNCH\"\nexit 1\n";

std::string marker(const char* version) {
    return std::string(R"({"id":"app.quorvane.desktop","version":")") + version + "\"}";
}

std::string sha512_of(const fs::path& p) {
    std::string bytes = read_file(p);
    unsigned char md[64];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha512(), nullptr);
    unsigned char out[96] = {};
    int n = EVP_EncodeBlock(out, md, 64);
    return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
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
    enum Package {
        Good, Missing, Corrupt, Deep4, Deep3, MarkerOnly, TwoBundles, OtherVersion, NotExecutable,
        DiesAtOnce, OtherDigest, Foreign
    } package = Good;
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

        if (c.package == Case::Foreign) std::ofstream(bundle / "notes.txt") << "the user's own file";

        // The package: Quorvane/ at the top, or nested for the depth cases.
        fs::path src = root / "pkgsrc";
        fs::path top = c.package == Case::Deep4   ? src / "a/b/c/Quorvane"
                       : c.package == Case::Deep3 ? src / "a/b/Quorvane"
                                                  : src / "Quorvane";
        auto make_bundle = [&](const fs::path& dir, const char* version) {
            fs::create_directories(dir);
            std::ofstream(dir / "quorvane-bundle.json") << marker(version);
            if (c.package == Case::MarkerOnly) return;
            fs::create_directories(dir / "bin");
            fs::create_directories(dir / "resources");
            std::ofstream(dir / "bin/quorvane-desktop") << (c.package == Case::DiesAtOnce ? dying_program : stub_program);
            std::ofstream(dir / "resources/quorvane") << "#!/bin/sh\n";
            fs::permissions(dir / "bin/quorvane-desktop", fs::perms(c.package == Case::NotExecutable ? 0644 : 0755));
            fs::permissions(dir / "resources/quorvane", fs::perms(0755));
        };
        make_bundle(top, c.package == Case::OtherVersion ? "0.1.9" : "0.2.0");
        if (c.package == Case::TwoBundles) make_bundle(src / "Older", "0.1.0");
        fs::path data = root / "data dir";
        fs::create_directories(data / "updates");
        fs::path package = data / "updates/0.2.0-Quorvane.tar.gz";
        if (c.package == Case::Corrupt) {
            std::ofstream(package) << "not a gzip archive";
        } else if (c.package != Case::Missing) {
            platform::SpawnOptions tar;
            tar.program = "tar";
            tar.args = {"-czf", package.string(), "-C", src.string()};
            for (const auto& e : fs::directory_iterator(src)) tar.args.push_back(e.path().filename().string());
            auto r = platform::run_capture(tar);
            ASSERT_TRUE(r && r->status.code == 0);
        }
        // The digest the application verified; the file changed afterwards
        // in the other-digest case.
        std::string digest = sha512_of(package);
        if (c.package == Case::OtherDigest) std::ofstream(package, std::ios::app) << "appended later";

        // Stubs: a short sleep always; failing cp or mv when asked.
        fs::path stubs = root / "stubs";
        fs::create_directories(stubs);
        auto stub = [&](const char* name, const std::string& body) {
            std::ofstream(stubs / name) << "#!/bin/bash\n" << body;
            fs::permissions(stubs / name, fs::perms(0755));
        };
        stub("sleep", "exec /bin/sleep 0.02\n");
        // Only the copy of the new folder (cp -a) fails, not that of the package.
        if (c.stubs == "cp") stub("cp", "if [ \"$1\" = -a ]; then exit 1; fi\nexec /bin/cp \"$@\"\n");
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
        fs::path note = data / "update-failed";
        std::ofstream(note) << "a note of an earlier install\n";
        fs::path relaunch = root / "relaunched";
        platform::SpawnOptions o;
        o.program = "/bin/bash";
        o.args = {(priv / "linux-update.sh").string(), bundle.string(), package.string(), log.string(),
                  std::to_string(pid), "0.2.0", digest, note.string()};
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
        EXPECT_EQ(fs::exists(bundle / "notes.txt"), c.package == Case::Foreign);
        // The note for the reopened application: why this install failed.
        if (c.exit == 0) {
            EXPECT_FALSE(fs::exists(note));
        } else if (!lines.empty()) {
            EXPECT_EQ(read_file(note), lines.back() + "\n");
        }
        if (*c.relaunch) {
            for (int i = 0; i < 500 && read_file(relaunch) != marker(c.relaunch); ++i)
                std::this_thread::sleep_for(10ms);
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
    const std::vector<std::string> exited = {"parent process exited"};
    auto after_exit = [&](std::string line) {
        auto v = exited;
        v.push_back(std::move(line));
        return v;
    };
    const Case cases[] = {
        {"good", Case::Dead, Case::Good, "", after_exit("done"), 0, "0.2.0", "0.2.0"},
        {"live parent", Case::Live, Case::Good, "", {"abort: parent process still alive"}, 1, "0.1.1", ""},
        {"package missing", Case::Dead, Case::Missing, "", after_exit("package missing"), 1, "0.1.1", "0.1.1"},
        {"corrupt package", Case::Dead, Case::Corrupt, "", {}, 1, "0.1.1", "0.1.1"},
        {"bundle 4 deep", Case::Dead, Case::Deep4, "", after_exit("package missing bundle"), 1, "0.1.1", "0.1.1"},
        {"bundle 3 deep", Case::Dead, Case::Deep3, "", after_exit("package missing bundle"), 1, "0.1.1", "0.1.1"},
        {"copy fails", Case::Dead, Case::Good, "cp", after_exit("copy failed"), 1, "0.1.1", "0.1.1"},
        {"backup fails", Case::Dead, Case::Good, "mv1", after_exit("backup failed"), 1, "0.1.1", "0.1.1"},
        {"replace fails", Case::Dead, Case::Good, "mv2", after_exit("replace failed"), 1, "0.1.1", "0.1.1"},
        {"foreign file in the application folder", Case::Dead, Case::Foreign, "",
         after_exit("abort: the application folder holds other files: " + (t.root() / "foreign file in the "
                    "application folder/My Apps/Quorvane").string()), 1, "0.1.1", "0.1.1"},
        {"package of the marker alone", Case::Dead, Case::MarkerOnly, "",
         after_exit("package programs missing or not executable"), 1, "0.1.1", "0.1.1"},
        {"two marked folders", Case::Dead, Case::TwoBundles, "", after_exit("package holds more than one bundle"), 1,
         "0.1.1", "0.1.1"},
        {"marker of another version", Case::Dead, Case::OtherVersion, "",
         after_exit("package version 0.1.9 is not the offered 0.2.0"), 1, "0.1.1", "0.1.1"},
        {"program not executable", Case::Dead, Case::NotExecutable, "",
         after_exit("package programs missing or not executable"), 1, "0.1.1", "0.1.1"},
        {"new program ends at once", Case::Dead, Case::DiesAtOnce, "",
         after_exit("new version did not start; previous version restored"), 1, "0.1.1", "0.1.1"},
        {"package changed after the application's check", Case::Dead, Case::OtherDigest, "",
         after_exit("package digest mismatch"), 1, "0.1.1", "0.1.1"},
    };
    for (const Case& c : cases) run(c);
}

}  // namespace
