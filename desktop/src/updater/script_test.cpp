// The install script run by bash on temporary application folders, with stub
// programs first on PATH where a failure or a signal has to be provoked (the
// tests run as root, so permissions cannot make cp or mv fail) and a sleep
// that is short. The cases about folders the user cannot empty run the script
// as another user. The script gets a one-desktop lock on descriptor 3, as from
// the application, and hands it to the program it starts.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "testing/temp_tree.hpp"
#include "platform/spawn.hpp"
#include "updater_fakes.hpp"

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
// and the lock it was given beside it, says it is up in the lock file as the
// desktop does, and keeps running a while (the real sleep: the stubbed one
// returns at once).
const char* stub_program =
    "#!/bin/sh\ncat \"$(dirname \"$0\")/../quorvane-bundle.json\" > \"$QV_RELAUNCH\"\n"
    "echo \"${QV_INSTANCE_LOCK_FD:-none} $(readlink /proc/$$/fd/3)\" > \"$QV_RELAUNCH.lock\"\n"
    "printf 'running %s\\n' $$ > \"$QV_LOCK\"\nexec /bin/sleep 2\n";
// A program that does not start: it ends at once. It leaves no trace in
// $QV_RELAUNCH, which names the program running at the end.
const char* dying_program = "#!/bin/sh\nexit 1\n";
// One that fails a few seconds in, while loading, before it is up.
const char* late_dying_program = "#!/bin/sh\n/bin/sleep 4\nexit 1\n";
// One still loading long after: it never says it is up in the time a case runs.
const char* slow_program = "#!/bin/sh\nexec /bin/sleep 30\n";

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

// A signal sent to the script by a stand-in for `program` (first on PATH) the
// first time the stand-in's arguments match the shell pattern `args`, before
// it goes on as the real program.
struct Signal {
    const char* name = "";  // "" for none
    const char* program = "";
    const char* args = "*";
};

struct Case {
    std::string name;
    // The application that started the install: ended, alive with a lock
    // file that has not changed for minutes, or a shut-down that moves the
    // lock file's mark every 3 s and ends after 66 s (waited for with the
    // script's real sleep), or moves it for 12 s and then hangs (and says so
    // in the log).
    enum Pid { Dead, Live, Ending, Hanging } pid = Dead;
    enum Package {
        Good, Missing, Corrupt, Deep4, Deep3, MarkerOnly, TwoBundles, OtherVersion, NotExecutable,
        DiesAtOnce, DiesLater, Slow, OtherDigest, Foreign, ExtraEntry, LinkedResources
    } package = Good;
    // "cp", "mv1", "mv2", "rm" (of the previous version) fail; "ps" fails
    // always, as on a system without procps.
    std::string stubs;
    std::vector<std::string> log;  // after the start line; {apps} is the folder of Quorvane/
    int exit;
    const char* bundle_version;
    const char* relaunch;  // version seen by the relaunched program, "" for none
    // A folder an earlier run left beside the application folder, run as
    // another user: a staging folder of 0.1.5 with a read-only bin/, or a
    // previous version of 0.1.0 with a bin/ of root's.
    enum Leftover { NoLeftover, StaleStage, StuckBackup } leftover = NoLeftover;
    Signal signal = {};
};

class InstallScript : public ::testing::Test {
protected:
    quorvane_core::testing::TempTree t;

    // Runs one case and checks the log, the exit status, the folders left and the relaunch.
    void run(const Case& c) {
        SCOPED_TRACE(c.name);
        if (c.leftover == Case::StuckBackup && ::geteuid() != 0) return;  // needs a folder of root's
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
            std::ofstream(dir / "bin/quorvane-desktop") << (c.package == Case::DiesAtOnce  ? dying_program
                                                           : c.package == Case::DiesLater ? late_dying_program
                                                           : c.package == Case::Slow      ? slow_program
                                                                                          : stub_program);
            std::ofstream(dir / "resources/quorvane") << "#!/bin/sh\n";
            fs::permissions(dir / "bin/quorvane-desktop", fs::perms(c.package == Case::NotExecutable ? 0644 : 0755));
            fs::permissions(dir / "resources/quorvane", fs::perms(0755));
        };
        make_bundle(top, c.package == Case::OtherVersion ? "0.1.9" : "0.2.0");
        if (c.package == Case::TwoBundles) make_bundle(src / "Older", "0.1.0");
        if (c.package == Case::ExtraEntry) {
            fs::create_directories(top / "share");
            std::ofstream(top / "share/icon.txt") << "icon";
        }
        if (c.package == Case::LinkedResources) {
            fs::remove_all(top / "resources");
            fs::create_directories(src / "outside");
            std::ofstream(src / "outside/quorvane") << "#!/bin/sh\n";
            fs::permissions(src / "outside/quorvane", fs::perms(0755));
            fs::create_directory_symlink("../outside", top / "resources");
        }
        const fs::path apps = root / "My Apps";
        const fs::path left = apps / (c.leftover == Case::StaleStage ? ".quorvane-update" : ".quorvane-previous");
        if (c.leftover != Case::NoLeftover) {
            fs::create_directories(left / "bin");
            std::ofstream(left / "quorvane-bundle.json") << marker(c.leftover == Case::StaleStage ? "0.1.5" : "0.1.0");
            std::ofstream(left / "bin/quorvane-desktop") << stub_program;
            fs::permissions(left / "bin/quorvane-desktop", fs::perms(0755));
        }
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
        std::string digest = quorvane_desktop_lib::updater::testing::sha512_base64(read_file(package));
        if (c.package == Case::OtherDigest) std::ofstream(package, std::ios::app) << "appended later";

        // Stubs: a short sleep always; failing cp or mv when asked.
        fs::path stubs = root / "stubs";
        fs::create_directories(stubs);
        auto stub = [&](const char* name, const std::string& body) {
            std::ofstream(stubs / name) << "#!/bin/bash\n" << body;
            fs::permissions(stubs / name, fs::perms(0755));
        };
        // The shut-down that takes over a minute is waited for in real time.
        if (c.pid != Case::Ending) stub("sleep", "exec /bin/sleep 0.02\n");
        // Only the copy of the new folder (cp -a) fails, not that of the package.
        if (c.stubs == "cp") stub("cp", "if [ \"$1\" = -a ]; then exit 1; fi\nexec /bin/cp \"$@\"\n");
        if (c.stubs == "rm") stub("rm", "case \"$*\" in *.quorvane-previous*) exit 1 ;; esac\nexec /bin/rm \"$@\"\n");
        if (c.stubs == "ps") stub("ps", "exit 1\n");
        if (*c.signal.name) {
            const std::string sent = (root / "signal-sent").string();
            stub(c.signal.program, std::string("case \"$*\" in ") + c.signal.args + ")\n  if [ ! -e \"" + sent +
                                       "\" ]; then : >\"" + sent + "\"; kill -" + c.signal.name +
                                       " $PPID; fi ;;\nesac\nexec /bin/" + c.signal.program + " \"$@\"\n");
        }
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

        fs::path log = data / "update.log";
        fs::path note = data / "update-failed";
        std::ofstream(note) << "a note of an earlier install\n";
        fs::path relaunch = root / "relaunched";
        // The application's lock, handed to the script as it hands it over.
        const fs::path lock_file = data / "quorvane-desktop.lock";
        platform::Fd lock(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_EQ(::flock(lock.fd, LOCK_EX | LOCK_NB), 0);

        std::optional<platform::Child> live;
        pid_t pid = 0;
        if (c.pid == Case::Dead) {
            pid = dead_pid();
        } else {
            // The shut-down's mark, written again after each run it stops.
            const std::string moves = "printf 'stopping %s\\n' $$ >\"$0\"; /bin/sleep 3";
            platform::SpawnOptions o;
            o.program = "/bin/bash";  // real sleeps, not the stub
            o.args = {"-c",
                      c.pid == Case::Live     ? "exec /bin/sleep 600"
                      : c.pid == Case::Ending ? "for i in $(seq 22); do " + moves + "; done"
                                              : "for i in 1 2 3 4; do " + moves + "; done; echo 'mark still' >>\"$1\"; "
                                                "exec /bin/sleep 600",
                      lock_file.string(), log.string()};
            if (c.pid == Case::Live) {
                fs::last_write_time(lock_file, fs::file_time_type::clock::now() - 10min);
            }
            auto child = platform::spawn(o);
            ASSERT_TRUE(child);
            pid = child->pid;
            live = std::move(*child);
        }
        platform::SpawnOptions o;
        o.program = "/bin/bash";
        o.args = {(priv / "linux-update.sh").string(), bundle.string(), package.string(), log.string(),
                  std::to_string(pid), "0.2.0", digest, note.string(), lock_file.string()};
        o.env = {{"PATH", stubs.string() + ":" + std::getenv("PATH")},
                 {"QV_RELAUNCH", relaunch.string()},
                 {"QV_LOCK", lock_file.string()},
                 {"QV_INSTANCE_LOCK_FD", "3"},
                 {"TMPDIR", tmp.string()}};
        o.pass_fd = lock.fd;
        if (c.leftover != Case::NoLeftover && ::geteuid() == 0) {
            // Root may write anywhere: the case's files are another user's,
            // but for the leftover's folder that is meant to stay root's.
            ::chmod(t.root().c_str(), 0755);
            for (const auto& e : fs::recursive_directory_iterator(root))
                ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0);
            ASSERT_EQ(::lchown(root.c_str(), 65534, 65534), 0);
            if (c.leftover == Case::StuckBackup) {
                ASSERT_EQ(::lchown((left / "bin").c_str(), 0, 0), 0);
            }
            o.args.insert(o.args.begin(), o.program);
            o.args.insert(o.args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups"});
            o.program = "setpriv";
        }
        if (c.leftover == Case::StaleStage) fs::permissions(left / "bin", fs::perms(0555));
        auto r = platform::run_capture(o, 150s);
        lock.reset();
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
        std::vector<std::string> expected = c.log;
        for (std::string& line : expected) {
            for (size_t at; (at = line.find("{apps}")) != std::string::npos;) line.replace(at, 6, apps.string());
        }
        // rm says what it could not remove before the script says why it stops.
        std::vector<std::string> rest;
        int rm_lines = 0;
        for (auto it = lines.begin() + 1; it != lines.end(); ++it) {
            if (it->starts_with("rm: cannot remove ")) ++rm_lines;
            else rest.push_back(*it);
        }
        EXPECT_EQ(rm_lines > 0, c.leftover == Case::StuckBackup);
        if (c.package == Case::Corrupt) {
            // gzip and tar say why before the script does.
            ASSERT_GE(rest.size(), 3u);
            EXPECT_EQ(rest.front(), "parent process exited");
            EXPECT_EQ(rest.back(), "extract failed");
        } else if (!expected.empty() && expected.back() == "done") {
            ASSERT_EQ(rest.size(), expected.size());
            EXPECT_EQ(std::vector(rest.begin(), rest.end() - 1), std::vector(expected.begin(), expected.end() - 1));
            EXPECT_TRUE(std::regex_match(rest.back(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d done)")))
                << rest.back();
        } else {
            EXPECT_EQ(rest, expected);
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
            // Started with the lock, which it still holds.
            for (int i = 0; i < 500 && read_file(relaunch.string() + ".lock").empty(); ++i)
                std::this_thread::sleep_for(10ms);
            EXPECT_EQ(read_file(relaunch.string() + ".lock"), "3 " + lock_file.string() + "\n");
            platform::Fd again(::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC));
            EXPECT_NE(::flock(again.fd, LOCK_EX | LOCK_NB), 0) << "the lock was let go";
        } else {
            std::this_thread::sleep_for(100ms);
            EXPECT_FALSE(fs::exists(relaunch));
            // Nor does a new version that was stopped half-started hold the lock.
            platform::Fd again(::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC));
            EXPECT_EQ(::flock(again.fd, LOCK_EX | LOCK_NB), 0) << "a program holds the lock";
        }

        EXPECT_FALSE(fs::exists(priv));  // the script and its folder are gone
        EXPECT_TRUE(fs::is_empty(tmp));  // so is the extraction folder
        // Nothing was moved or copied into another application folder.
        for (const fs::path& folder : {bundle, apps / ".quorvane-previous", apps / ".quorvane-update"})
            EXPECT_FALSE(fs::exists(folder / "Quorvane")) << folder;
        // A previous version that cannot be removed stays, and nothing goes into it.
        bool backup_left = c.leftover == Case::StuckBackup || c.stubs == "rm";
        // A Quorvane/ that runs is left in any case.
        EXPECT_TRUE(fs::is_regular_file(bundle / "bin/quorvane-desktop"));
        EXPECT_EQ(fs::exists(apps / ".quorvane-previous"), backup_left);
        bool stage_left = c.stubs == "mv2";  // "replace failed" leaves it for the next run
        EXPECT_EQ(fs::exists(apps / ".quorvane-update"), stage_left);
    }
};

// The lines of the log joined from parts.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Each move is logged before it is made.
const std::vector<std::string> exited = {"parent process exited"};
const std::vector<std::string> swap = {"moving {apps}/Quorvane to {apps}/.quorvane-previous",
                                       "moving {apps}/.quorvane-update to {apps}/Quorvane"};
const std::vector<std::string> swap_back = {"moving {apps}/Quorvane to {apps}/.quorvane-update",
                                            "moving {apps}/.quorvane-previous to {apps}/Quorvane"};

TEST_F(InstallScript, Cases) {
    auto after_exit = [&](std::string line) { return joined({exited, {std::move(line)}}); };
    auto after_swap = [&](std::string line) { return joined({exited, swap, {std::move(line)}}); };
    auto after_swap_back = [&](std::string line) { return joined({exited, swap, swap_back, {std::move(line)}}); };
    const Case cases[] = {
        {"good", Case::Dead, Case::Good, "", after_swap("done"), 0, "0.2.0", "0.2.0"},
        {"live parent", Case::Live, Case::Good, "", {"abort: parent process still alive"}, 1, "0.1.1", ""},
        {"package missing", Case::Dead, Case::Missing, "", after_exit("package missing"), 1, "0.1.1", "0.1.1"},
        {"corrupt package", Case::Dead, Case::Corrupt, "", {}, 1, "0.1.1", "0.1.1"},
        {"bundle 4 deep", Case::Dead, Case::Deep4, "", after_exit("package missing bundle"), 1, "0.1.1", "0.1.1"},
        {"bundle 3 deep", Case::Dead, Case::Deep3, "", after_exit("package missing bundle"), 1, "0.1.1", "0.1.1"},
        {"copy fails", Case::Dead, Case::Good, "cp", after_exit("copy failed"), 1, "0.1.1", "0.1.1"},
        {"backup fails", Case::Dead, Case::Good, "mv1", joined({exited, {swap[0], "backup failed"}}), 1, "0.1.1",
         "0.1.1"},
        {"replace fails", Case::Dead, Case::Good, "mv2",
         joined({exited, swap, {"moving {apps}/.quorvane-previous to {apps}/Quorvane", "replace failed"}}), 1,
         "0.1.1", "0.1.1"},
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
         after_swap_back("new version did not start; previous version restored"), 1, "0.1.1", "0.1.1"},
        {"package changed after the application's check", Case::Dead, Case::OtherDigest, "",
         after_exit("package digest mismatch"), 1, "0.1.1", "0.1.1"},
        // Seconds are not "started": only the program saying it is up is.
        {"new program ends after 4 s", Case::Dead, Case::DiesLater, "",
         after_swap_back("new version did not start; previous version restored"), 1, "0.1.1", "0.1.1"},
        // The next update would refuse the folder; it is refused before the swap.
        {"package folder with an extra entry", Case::Dead, Case::ExtraEntry, "",
         after_exit("abort: the package's application folder holds other files or links"), 1, "0.1.1", "0.1.1"},
        {"package folder with a linked resources", Case::Dead, Case::LinkedResources, "",
         after_exit("abort: the package's application folder holds other files or links"), 1, "0.1.1", "0.1.1"},
        // The new version runs; the previous one that could not go is told.
        {"previous version not removed after the start", Case::Dead, Case::Good, "rm",
         after_swap("the new version runs, but the previous version cannot be removed: " +
                    (t.root() / "previous version not removed after the start/My Apps/.quorvane-previous").string()),
         1, "0.2.0", "0.2.0"},
        // A failed run's staging folder is replaced, not copied into.
        {"stale staging folder", Case::Dead, Case::Good, "", after_swap("done"), 0, "0.2.0", "0.2.0",
         Case::StaleStage},
        // Nothing is moved into a previous version that cannot be removed,
        // and that older version is not started.
        {"previous version that cannot be removed", Case::Dead, Case::Good, "",
         after_exit("abort: cannot remove the previous version left by an earlier update: " +
                    (t.root() / "previous version that cannot be removed/My Apps/.quorvane-previous").string()),
         1, "0.1.1", "0.1.1", Case::StuckBackup},
        // Liveness is read from /proc: a minimal system has no procps.
        {"no working ps", Case::Dead, Case::Good, "ps", after_swap("done"), 0, "0.2.0", "0.2.0"},
    };
    for (const Case& c : cases) run(c);
}

// The application's shut-down may take minutes (its runs are stopped one
// after another); it is waited for as long as its mark in the lock file moves.
TEST_F(InstallScript, WaitsForTheApplicationWhileItsShutDownMoves) {
    const Case cases[] = {
        {"shut-down of 66 s", Case::Ending, Case::Good, "", joined({exited, swap, {"done"}}), 0, "0.2.0", "0.2.0"},
        // Given up 20 s after the mark stopped, not while it moved.
        {"shut-down that hangs", Case::Hanging, Case::Good, "", {"mark still", "abort: parent process still alive"},
         1, "0.1.1", ""},
    };
    for (const Case& c : cases) run(c);
}

// A log-out's SIGTERM, a SIGHUP or a Ctrl-C waits for a swap of the folders
// under way; the script then leaves a Quorvane/ that runs (the previous
// version unless the new one is up), its temporary folder removed, the note
// written, and starts nothing.
TEST_F(InstallScript, EndsOnASignalWithAnApplicationFolder) {
    const Signal mid_swap = {"TERM", "mv", "*/Quorvane\\ */.quorvane-previous"};
    const Signal mid_swap_back = {"TERM", "mv", "*/Quorvane\\ */.quorvane-update"};
    const Case cases[] = {
        {"SIGTERM between the renames", Case::Dead, Case::Good, "",
         joined({exited, swap, swap_back, {"stopped by SIGTERM; previous version restored"}}), 1, "0.1.1", "",
         Case::NoLeftover, mid_swap},
        {"SIGTERM between the renames of the rollback", Case::Dead, Case::DiesAtOnce, "",
         joined({exited, swap, swap_back,
                 {"new version did not start; previous version restored; stopped by SIGTERM"}}),
         1, "0.1.1", "", Case::NoLeftover, mid_swap_back},
        {"SIGHUP while copying the new version", Case::Dead, Case::Good, "",
         joined({exited, {"stopped by SIGHUP; the installed version was not changed"}}), 1, "0.1.1", "",
         Case::NoLeftover, {"HUP", "cp", "-a\\ *"}},
        // The half-started new version is stopped: it holds the lock.
        {"SIGINT while the new version starts", Case::Dead, Case::Slow, "",
         joined({exited, swap, swap_back, {"stopped by SIGINT; previous version restored"}}), 1, "0.1.1", "",
         Case::NoLeftover, {"INT", "setsid", "*"}},
        // One that is up keeps running, with the lock.
        {"SIGTERM after the new version is up", Case::Dead, Case::Good, "",
         joined({exited, swap, {"stopped by SIGTERM; the new version runs"}}), 1, "0.2.0", "0.2.0",
         Case::NoLeftover, {"TERM", "rm", "*.quorvane-previous*"}},
    };
    for (const Case& c : cases) run(c);
}

}  // namespace
