#include "platform/limits.hpp"
#include "platform/spawn.hpp"
#include "testing/temp_tree.hpp"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qp = quorvane_core::platform;
namespace fs = std::filesystem;

namespace {

class SpawnTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tree.root();
    }

    fs::path write(const fs::path& rel, const std::string& content, fs::perms mode) {
        fs::path p = dir / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << content;
        fs::permissions(p, mode);
        return p;
    }

    quorvane_core::testing::TempTree tree;
    fs::path dir;
};

constexpr auto exe = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
constexpr auto plain = fs::perms::owner_read | fs::perms::owner_write;

qp::Captured capture(qp::SpawnOptions o) {
    auto r = qp::run_capture(std::move(o));
    EXPECT_TRUE(r) << r.error().display();
    return r ? *r : qp::Captured{};
}

}  // namespace

TEST_F(SpawnTest, ResolvesBareNamesAgainstTheGivenPath) {
    write("a/tool", "x", plain);            // not executable: skipped
    write("b/tool/inner", "x", plain);      // a folder named tool: skipped
    fs::path good = write("c/tool", "#!/bin/sh\n", exe);
    write("w/rel/only", "#!/bin/sh\n", exe);
    write("w/here", "#!/bin/sh\n", exe);

    struct Case { std::string program, path; fs::path cwd; std::string want; };
    const Case cases[] = {
        {"tool", (dir / "a").string() + ":" + (dir / "b").string() + ":" + (dir / "c").string(), {}, good.string()},
        {"tool", (dir / "c").string() + ":/usr/bin", {}, good.string()},
        {"only", "rel", dir / "w", (dir / "w" / "rel" / "only").string()},   // relative entry: child's folder
        {"here", "/nowhere::/usr/bin", dir / "w", (dir / "w" / "." / "here").string()},  // empty entry
        {"./x/y", "", {}, "./x/y"},                                              // a "/" means: as given
        {"/bin/sh", "", {}, "/bin/sh"},
    };
    for (const auto& c : cases) {
        auto r = qp::resolve_program(c.program, c.path, c.cwd);
        ASSERT_TRUE(r) << c.program << " in " << c.path;
        EXPECT_EQ(*r, c.want);
    }
    for (std::string missing : {"tool", "nothing", ""}) {
        auto r = qp::resolve_program(missing, (dir / "a").string(), {});
        ASSERT_FALSE(r) << missing;
        EXPECT_EQ(r.error().display(), "No such file or directory (os error 2)");
    }
}

TEST_F(SpawnTest, ChildPathIsTheLastPlanEntryElseOurs) {
    qp::SpawnOptions o;
    const char* ours = std::getenv("PATH");
    EXPECT_EQ(qp::child_path(o), ours ? ours : "/bin:/usr/bin");
    o.env = {{"PATH", "/a"}, {"X", "1"}, {"PATH", "/b"}};
    EXPECT_EQ(qp::child_path(o), "/b");
}

TEST_F(SpawnTest, ProgramIsFoundThroughTheChildsPath) {
    write("bin/qv-only-here", "#!/bin/sh\necho found \"$@\"\n", exe);
    qp::SpawnOptions o;
    o.program = "qv-only-here";
    o.args = {"a b", "c"};
    o.env = {{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"}};
    auto c = capture(o);
    EXPECT_EQ(c.out, "found a b c\n");
    EXPECT_EQ(c.status.code, 0);

    o.env.clear();  // not on the application's own PATH
    auto r = qp::spawn(o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().os_error, ENOENT);
}

TEST_F(SpawnTest, EnvironmentIsAMapWithLaterEntriesWinning) {
    qp::SpawnOptions o;
    o.program = "sh";
    o.args = {"-c", "env | grep '^QV_SPAWN_'"};
    o.env = {{"QV_SPAWN_A", "1"}, {"QV_SPAWN_B", "x=y"}, {"QV_SPAWN_A", "2"}};
    auto c = capture(o);
    std::multiset<std::string> lines;
    std::istringstream in(c.out);
    for (std::string l; std::getline(in, l);) lines.insert(l);
    EXPECT_EQ(lines, (std::multiset<std::string>{"QV_SPAWN_A=2", "QV_SPAWN_B=x=y"}));
}

namespace {

// A child that reports how it started: its soft descriptor limit, process
// group and pid, folder, open descriptors and signal masks. It is spawned
// while this process holds a descriptor without close-on-exec, ignores
// SIGUSR1 and SIGHUP (as under nohup) and blocks SIGUSR2, none of which may
// reach it.
struct ChildStart {
    qp::Captured run;
    int leaked = -1;  // the descriptor this process held open
    std::string limit, group, cwd, fds, blocked, ignored;
};

ChildStart spawn_reporting_child(const fs::path& cwd) {
    ChildStart r;
    r.leaked = ::open("/dev/null", O_RDONLY);
    struct sigaction ign {}, old {}, old_hup {};
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGUSR1, &ign, &old);
    ::sigaction(SIGHUP, &ign, &old_hup);
    sigset_t block, old_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR2);
    ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);

    qp::SpawnOptions o;
    o.program = "sh";
    o.args = {"-c",
              "ulimit -Sn; echo pgrp=$(cut -d' ' -f5 /proc/$$/stat) pid=$$; pwd; ls /proc/$$/fd | tr '\\n' ' '; echo; "
              // Read by the shell itself: while it waits for a command of its
              // own it blocks signals, which a grep would see.
              "while read -r l; do case $l in SigBlk*|SigIgn*) echo \"$l\";; esac; done < /proc/$$/status; "
              "echo err >&2; cat"};
    o.cwd = cwd;
    r.run = capture(o);
    ::sigaction(SIGUSR1, &old, nullptr);
    ::sigaction(SIGHUP, &old_hup, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::close(r.leaked);

    std::istringstream in(r.run.out);
    for (std::string* line : {&r.limit, &r.group, &r.cwd, &r.fds, &r.blocked, &r.ignored}) std::getline(in, *line);
    return r;
}

// Whether the child of `r` leads its own process group.
bool leads_its_group(const ChildStart& r) {
    auto pos = r.group.find(" pid=");
    return pos != std::string::npos && r.group.substr(5, pos - 5) == r.group.substr(pos + 5);
}

// The child's ignored signals, from its "SigIgn:" line.
unsigned long long ignored_signals(const ChildStart& r) {
    if (r.ignored.rfind("SigIgn:\t", 0) != 0) return ~0ull;
    return std::stoull(r.ignored.substr(8), nullptr, 16);
}

}  // namespace

namespace {

// A close-on-exec descriptor handed down: the child has it as its descriptor
// 3 and nothing else beside its three streams, whichever of the two ways of
// starting it takes; a descriptor already numbered 3 is handed down too.
void expect_passed_as_3(const fs::path& dir) {
    const fs::path file = dir / "held";
    std::ofstream(file) << "x";
    for (bool on_three : {false, true}) {
        SCOPED_TRACE(on_three ? "descriptor 3 itself" : "a higher descriptor");
        qp::Fd opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_GE(opened.fd, 0);
        qp::Fd held(::fcntl(opened.fd, F_DUPFD_CLOEXEC, 10));
        ASSERT_GE(held.fd, 10);
        opened.reset();
        // Whatever this process has as its descriptor 3 (the test runner's)
        // is put back afterwards.
        const int flags_of_3 = ::fcntl(3, F_GETFD);
        qp::Fd saved(flags_of_3 == -1 ? -1 : ::fcntl(3, F_DUPFD_CLOEXEC, 10));
        if (on_three) ASSERT_EQ(::dup3(held.fd, 3, O_CLOEXEC), 3);
        qp::SpawnOptions o;
        o.program = "sh";
        // No pipe or redirection in the shell itself: it would hold a
        // descriptor of its own while `ls` looks.
        o.args = {"-c", "ls /proc/$$/fd; readlink /proc/$$/fd/3"};
        o.pass_fd = on_three ? 3 : held.fd;
        auto run = capture(o);
        EXPECT_EQ(run.out, "0\n1\n2\n3\n" + file.string() + "\n");
        EXPECT_NE(::fcntl(o.pass_fd, F_GETFD), -1) << "ours stays open";
        if (on_three && saved.fd >= 0) ::dup3(saved.fd, 3, flags_of_3 & FD_CLOEXEC ? O_CLOEXEC : 0);
        else if (on_three) ::close(3);
    }
}

}  // namespace

TEST_F(SpawnTest, PassedDescriptorIsTheChildsThird) { expect_passed_as_3(dir); }

TEST_F(SpawnTest, ChildStartsCleanInItsOwnGroupAndFolder) {
    auto c = spawn_reporting_child(dir);
    ASSERT_GE(c.leaked, 3);
    EXPECT_TRUE(leads_its_group(c)) << c.run.out;
    EXPECT_EQ(c.cwd, dir.string());
    EXPECT_EQ(c.fds.find(" " + std::to_string(c.leaked) + " "), std::string::npos) << c.fds;
    EXPECT_EQ(c.blocked, "SigBlk:\t0000000000000000");
    EXPECT_EQ(ignored_signals(c) & (1ull << (SIGUSR1 - 1)), 0u) << c.ignored;
    EXPECT_EQ(ignored_signals(c) & (1ull << (SIGHUP - 1)), 0u) << c.ignored;
    EXPECT_EQ(ignored_signals(c) & (1ull << (SIGPIPE - 1)), 0u) << c.ignored;
    EXPECT_EQ(c.run.status.code, 0);  // "cat" read /dev/null and ended
}

// The program raises its own descriptor limit; its children get the limit
// as it was found, and start as clean as through posix_spawn.
TEST_F(SpawnTest, ChildrenGetTheDescriptorLimitAsFound) {
    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
    if (was.rlim_max <= 512) GTEST_SKIP() << "the hard descriptor limit leaves nothing to raise";
    rlimit low = was;
    low.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    qp::raise_descriptor_limit();
    rlimit now{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(now.rlim_cur, was.rlim_max);
    ASSERT_TRUE(qp::child_descriptor_limit());

    auto c = spawn_reporting_child(dir);
    EXPECT_EQ(c.blocked, "SigBlk:\t0000000000000000");
    EXPECT_EQ(ignored_signals(c) & (1ull << (SIGUSR1 - 1)), 0u) << c.ignored;
    EXPECT_EQ(ignored_signals(c) & (1ull << (SIGHUP - 1)), 0u) << c.ignored;
    EXPECT_EQ(c.limit, "512");
    EXPECT_TRUE(leads_its_group(c)) << c.run.out;
    EXPECT_EQ(c.cwd, dir.string());
    EXPECT_EQ(c.fds, "0 1 2 ") << "nothing but its three streams";
    EXPECT_EQ(c.run.err, "err\n");
    EXPECT_EQ(c.run.status.code, 0);

    for (auto [program, cwd_in, err] : {std::tuple{(dir / "missing").string(), fs::path(), ENOENT},
                                        std::tuple{std::string("/bin/true"), dir / "no-such-folder", ENOENT},
                                        std::tuple{dir.string(), fs::path(), EACCES}}) {
        qp::SpawnOptions bad;
        bad.program = program;
        bad.cwd = cwd_in;
        auto r = qp::spawn(bad);
        ASSERT_FALSE(r) << program;
        EXPECT_EQ(r.error().os_error, err) << program;
    }

    // The hard limit lowered under the one found (an administrator's
    // prlimit): the child cannot get the found limit back, and starts with
    // the lowered one all the same.
    rlimit lowered{400, 400};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    auto after = spawn_reporting_child(dir);
    EXPECT_EQ(after.run.status.code, 0) << after.run.err;
    EXPECT_EQ(after.limit, "400");
    EXPECT_EQ(after.fds, "0 1 2 ");
}

TEST(ChildLimit, SoftAsFoundUnderTheCurrentHardLimit) {
    struct Case {
        rlimit found, now, want;
    } cases[] = {
        {{1024, 20000}, {20000, 20000}, {1024, 20000}},
        {{1024, 20000}, {1024, 1024}, {1024, 1024}},
        {{1024, 20000}, {500, 500}, {500, 500}},
        {{1024, RLIM_INFINITY}, {RLIM_INFINITY, RLIM_INFINITY}, {1024, RLIM_INFINITY}},
    };
    for (const auto& c : cases) {
        rlimit got = qp::limit_for_child(c.found, c.now);
        EXPECT_EQ(got.rlim_cur, c.want.rlim_cur) << c.now.rlim_max;
        EXPECT_EQ(got.rlim_max, c.want.rlim_max) << c.now.rlim_max;
    }
}

// The same once children get the descriptor limit back (the hand-made start).
TEST_F(SpawnTest, PassedDescriptorIsTheChildsThirdWithTheLimitRestored) {
    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
    if (was.rlim_max <= 512) GTEST_SKIP() << "the hard descriptor limit leaves nothing to raise";
    rlimit low = was;
    low.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    qp::raise_descriptor_limit();
    ASSERT_TRUE(qp::child_descriptor_limit());
    expect_passed_as_3(dir);
}

TEST_F(SpawnTest, StartFailuresAreReportedAsSystemErrors) {
    fs::path not_exe = write("data.txt", "x", plain);
    struct Case { std::string program; int err; };
    const Case cases[] = {
        {(dir / "missing").string(), ENOENT},
        {not_exe.string(), EACCES},
        {dir.string(), EACCES},
    };
    for (const auto& c : cases) {
        qp::SpawnOptions o;
        o.program = c.program;
        auto r = qp::spawn(o);
        ASSERT_FALSE(r) << c.program;
        EXPECT_EQ(r.error().kind, quorvane_core::ErrorKind::Io);
        EXPECT_EQ(r.error().os_error, c.err) << c.program;
    }
    qp::SpawnOptions bad_cwd;
    bad_cwd.program = "/bin/true";
    bad_cwd.cwd = dir / "no-such-folder";
    auto r = qp::spawn(bad_cwd);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().os_error, ENOENT);
}

TEST_F(SpawnTest, CaptureDrainsBothStreamsAndReportsHowTheChildEnded) {
    // Far more than a pipe holds on each stream, written alternately: a reader
    // that blocks on one pipe would deadlock here.
    qp::SpawnOptions o;
    o.program = "sh";
    o.args = {"-c", "i=0; while [ $i -lt 10 ]; do head -c 100000 /dev/zero; head -c 100000 /dev/zero >&2; "
                    "i=$((i+1)); done; exit 7"};
    auto c = capture(o);
    EXPECT_EQ(c.out.size(), 10u * 100000);
    EXPECT_EQ(c.err.size(), 10u * 100000);
    EXPECT_EQ(c.status.code, 7);
    EXPECT_EQ(c.status.signal, 0);
    EXPECT_FALSE(c.timed_out);

    o.args = {"-c", "echo partial; kill -TERM $$"};
    c = capture(o);
    EXPECT_EQ(c.out, "partial\n");
    EXPECT_FALSE(c.status.code.has_value());
    EXPECT_EQ(c.status.signal, SIGTERM);
}

TEST_F(SpawnTest, CaptureTimeOutKillsTheWholeGroup) {
    qp::SpawnOptions o;
    o.program = "sh";
    // The background sleep keeps the pipes open; only a group kill ends it.
    o.args = {"-c", "echo started; sleep 30 & sleep 30"};
    auto r = qp::run_capture(o, std::chrono::milliseconds(300));
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_TRUE(r->timed_out);
    EXPECT_EQ(r->out, "started\n");
    EXPECT_EQ(r->status.signal, SIGKILL);
}

TEST_F(SpawnTest, CaptureDeadlineBoundsTheWholeCall) {
    // Each child outlives the deadline in a different way; none may hold the
    // call beyond it.
    struct Case {
        const char* script;
        std::optional<int> code;  // the child's own exit when it ended in time
        int signal;
        const char* out;
    };
    const Case cases[] = {
        // Closes both outputs, then lingers: the wait itself must be bounded.
        {"echo bye; exec >&- 2>&-; sleep 30", std::nullopt, SIGKILL, "bye\n"},
        // Ends in time, but a background job holds stdout: the exit status
        // and what was read are kept.
        {"echo done; sleep 30 &", 0, 0, "done\n"},
    };
    for (bool session : {false, true}) {
        for (const auto& c : cases) {
            qp::SpawnOptions o;
            o.program = "sh";
            o.args = {"-c", c.script};
            o.new_session = session;
            auto r = qp::run_capture(o, std::chrono::milliseconds(300));
            ASSERT_TRUE(r) << r.error().display();
            EXPECT_TRUE(r->timed_out) << c.script;
            EXPECT_EQ(r->status.code, c.code) << c.script;
            EXPECT_EQ(r->status.signal, c.signal) << c.script;
            EXPECT_EQ(r->out, c.out) << c.script;
        }
    }
}

TEST_F(SpawnTest, NewSessionLeadsItsOwnSessionAndItsGroupIsKilled) {
    qp::SpawnOptions o;
    o.program = "sh";
    // Fields 5 and 6 of stat: the group and the session.
    o.args = {"-c", "echo $$ $(cut -d' ' -f5,6 /proc/$$/stat); sleep 30 & echo $!; wait"};
    o.new_session = true;
    auto r = qp::run_capture(o, std::chrono::milliseconds(500));
    ASSERT_TRUE(r) << r.error().display();
    std::istringstream in(r->out);
    std::string pid, pgrp, sid, bg;
    in >> pid >> pgrp >> sid >> bg;
    ASSERT_FALSE(bg.empty()) << r->out;
    EXPECT_EQ(pgrp, pid);
    EXPECT_EQ(sid, pid);
    EXPECT_TRUE(r->timed_out);
    // The background member went with the group (it may linger as a zombie
    // of init for a moment, so look at its state rather than its existence).
    std::string state;
    for (int i = 0; i < 100; ++i) {
        std::ifstream stat("/proc/" + bg + "/stat");
        std::string line;
        if (!std::getline(stat, line)) break;
        state = line.substr(line.rfind(')') + 2, 1);
        if (state == "Z") break;
        ::usleep(10000);
    }
    EXPECT_TRUE(state.empty() || state == "Z") << state;
}

TEST_F(SpawnTest, WaitChildOfAnUnknownPidFails) {
    auto r = qp::wait_child(::getpid());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().os_error, ECHILD);
}
