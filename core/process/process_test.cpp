#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <set>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>

#include "platform/spawn.hpp"
#include "process/child_run.hpp"
#include "process/curl_library.hpp"
#include "process/group_stop.hpp"
#include "process/http_probe.hpp"
#include "process/reader.hpp"
#include "testing/http_server.hpp"
#include "process/thread.hpp"
#include "process/waiter.hpp"

namespace quorvane_core::process {
namespace {

using namespace std::chrono_literals;

// The programs do this at start-up, before any thread exists. libcurl is not
// initialised here: the probe loads and initialises it itself.
class ProcessEnvironment : public ::testing::Environment {
public:
    void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
};
[[maybe_unused]] auto* const env = ::testing::AddGlobalTestEnvironment(new ProcessEnvironment);

TEST(HttpProbe, ReadyOnlyOnTwoHundreds) {
    struct Case {
        int status;
        bool ready;
    } cases[] = {{200, true}, {204, true}, {299, true}, {302, false}, {404, false}, {500, false}};
    for (const auto& c : cases) {
        testing::TestHttpServer server({c.status});
        EXPECT_EQ(http_ready(server.url()), c.ready) << c.status;
    }
}

TEST(HttpProbe, NoProxyAndNothingListening) {
    testing::TestHttpServer server({204});
    std::string url = server.url();
    // A proxy from the environment must not be asked for a loopback probe.
    setenv("http_proxy", "http://127.0.0.1:9", 1);
    bool ready = http_ready(url);
    unsetenv("http_proxy");
    EXPECT_TRUE(ready);
    EXPECT_FALSE(http_ready("http://127.0.0.1:9/"));  // discard port: refused
    EXPECT_FALSE(http_ready("ftp://127.0.0.1:9/"));
}

TEST(HttpProbe, LibraryLoadedOnceAndMissingOneNamed) {
    const CurlLibrary& lib = CurlLibrary::shared();
    ASSERT_TRUE(lib.loaded()) << lib.error;
    EXPECT_EQ(&CurlLibrary::shared(), &lib);
    EXPECT_TRUE(http_probe("http://127.0.0.1:9/").has_value());  // refused, but the library ran

    // A machine without libcurl: the reason names the file, nothing is bound.
    CurlLibrary missing("libquorvane-no-such-curl.so.4");
    EXPECT_FALSE(missing.loaded());
    EXPECT_NE(missing.error.find("libquorvane-no-such-curl.so.4"), std::string::npos) << missing.error;
    EXPECT_EQ(missing.easy_init, nullptr);
}

TEST(HttpProbe, SilentServerCostsTheTimeout) {
    testing::TestHttpServer server({});
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(http_ready(server.url(), 300ms));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 250ms);
}

TEST(Thread, NamedAndFaultsSwallowed) {
    std::promise<std::string> name;
    auto got = name.get_future();
    ASSERT_TRUE(start_detached("quorvane-stdout", [&] {
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name.set_value(buf);
        throw std::runtime_error("boom");
    }));
    EXPECT_EQ(got.get(), "quorvane-stdout");
    std::this_thread::sleep_for(20ms);  // the throw must not have ended the process
}

TEST(Thread, WorkersGetASmallStack) {
    std::promise<std::size_t> size;
    auto got = size.get_future();
    ASSERT_TRUE(start_detached("quorvane-wait", [&] {
        pthread_attr_t attr;
        std::size_t bytes = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstacksize(&attr, &bytes);
            pthread_attr_destroy(&attr);
        }
        size.set_value(bytes);
    }));
    std::size_t bytes = got.get();
    EXPECT_GT(bytes, 0u);
    EXPECT_LE(bytes, 1u << 20);  // not the 8 MiB default
}

platform::Child spawn_sh(const std::string& script) {
    platform::SpawnOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", script};
    o.out = platform::Stdio::Pipe;
    o.err = platform::Stdio::Pipe;
    auto c = platform::spawn(o);
    EXPECT_TRUE(c) << c.error().display();
    return std::move(*c);
}

TEST(ReaderAndWaiter, CarryLinesAndExitCode) {
    auto child = spawn_sh("printf 'a\\nb\\r\\n'; printf 'e\\n' >&2; exit 7");
    std::mutex mu;
    std::vector<std::string> out, err;
    std::promise<std::optional<int32_t>> code;
    std::atomic<bool> ended_first{false};
    std::atomic<bool> ended{false};
    spawn_reader(std::move(child.out), "stdout", [&](std::string_view, std::span<std::string> l) {
        std::lock_guard h(mu);
        out.insert(out.end(), l.begin(), l.end());
    });
    spawn_reader(std::move(child.err), "stderr", [&](std::string_view s, std::span<std::string> l) {
        std::lock_guard h(mu);
        EXPECT_EQ(s, "stderr");
        err.insert(err.end(), l.begin(), l.end());
    });
    spawn_waiter(
        child.pid,
        [&, pid = child.pid] {
            // Not reaped yet: the pid is still a zombie of ours.
            siginfo_t si{};
            ended_first = waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                          si.si_pid == pid;
            ended = true;
        },
        [&](std::optional<int32_t> c) { code.set_value(c); });
    EXPECT_EQ(code.get_future().get(), 7);
    EXPECT_TRUE(ended_first);
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard h(mu);
            if (out.size() == 2 && err.size() == 1) break;
        }
        std::this_thread::sleep_for(5ms);
    }
    std::lock_guard h(mu);
    EXPECT_EQ(out, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(err, (std::vector<std::string>{"e"}));
}

TEST(ReaderAndWaiter, SignalDeathHasNoCode) {
    auto child = spawn_sh("kill -KILL $$");
    child.out.reset();
    child.err.reset();
    EXPECT_EQ(wait_and_reap(child.pid, {}), std::nullopt);
}

TEST(GroupStop, PoliteStopEndsTheWholeGroup) {
    // A member that outlives its leader keeps the group alive.
    auto child = spawn_sh("sleep 100 & exec sleep 100");
    child.out.reset();
    child.err.reset();
    std::atomic<bool> exited{false};
    std::thread reaper([&] { wait_and_reap(child.pid, [&] { exited = true; }); });
    ProcTable procs;
    StopTarget t{static_cast<uint32_t>(child.pid), [&] { return !exited.load(); },
                 [&](int sig) { ::kill(-child.pid, sig); }};
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(stop_group(t, procs));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    EXPECT_FALSE(procs.group_alive(static_cast<uint32_t>(child.pid)));
    reaper.join();
}

TEST(GroupStop, MemberIgnoringTermIsKilled) {
    auto child = spawn_sh("(trap '' TERM; exec sleep 100) & exec sleep 100");
    child.out.reset();
    child.err.reset();
    std::atomic<bool> exited{false};
    std::thread reaper([&] { wait_and_reap(child.pid, [&] { exited = true; }); });
    ProcTable procs;
    std::this_thread::sleep_for(50ms);  // let the member set its trap
    StopTarget t{static_cast<uint32_t>(child.pid), [&] { return !exited.load(); },
                 [&](int sig) { ::kill(-child.pid, sig); }};
    StopTiming quick{300ms, 2000ms, 5ms};
    stop_group(t, procs, quick);
    EXPECT_FALSE(procs.group_alive(static_cast<uint32_t>(child.pid)));
    reaper.join();
}

// Once the waiter has seen the leader end, its pid may be reaped and reused:
// nothing may signal that pid's group any more.
TEST(ChildRunTest, NoSignalAfterTheExitWasSeen) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setpgid(0, 0);
        pause();
        _exit(0);
    }
    setpgid(child, child);
    ChildRun run(static_cast<uint32_t>(child), nullptr);
    EXPECT_TRUE(run.leader_alive());
    run.note_exited();
    EXPECT_FALSE(run.leader_alive());
    EXPECT_FALSE(run.signal_group(SIGKILL));
    std::this_thread::sleep_for(100ms);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0);  // still alive: nothing was sent
    ::kill(child, SIGKILL);
    waitpid(child, &status, 0);
}

// A child whose output cannot be read never becomes a run: its group is
// stopped and the child reaped before the error is answered.
TEST(ChildRunTest, ChildWithoutPipesIsAbandoned) {
    platform::SpawnOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", "sleep 100 & exec sleep 100"};
    o.out = platform::Stdio::Pipe;  // stderr stays unpiped
    auto spawned = platform::spawn(o);
    ASSERT_TRUE(spawned) << spawned.error().display();
    const pid_t pid = spawned->pid;
    auto run = ChildRun::own(std::move(*spawned), nullptr, StopTiming{300ms, 2000ms, 5ms});
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().display(), "无法读取标准错误");
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), -1);  // already reaped
    EXPECT_FALSE(ProcTable().group_alive(static_cast<uint32_t>(pid)));
}

// Lines of both streams reach the callback; the end is noted before the
// exit code is delivered, and no signal follows it.
TEST(ChildRunTest, StartCarriesLinesAndTheExit) {
    platform::SpawnOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", "echo out; echo err >&2; exit 3"};
    o.out = platform::Stdio::Pipe;
    o.err = platform::Stdio::Pipe;
    auto spawned = platform::spawn(o);
    ASSERT_TRUE(spawned) << spawned.error().display();
    auto run = ChildRun::own(std::move(*spawned), nullptr, {});
    ASSERT_TRUE(run) << run.error().display();
    std::mutex mu;
    std::multiset<std::string> lines;
    std::promise<std::optional<int32_t>> code;
    std::atomic<bool> noted{false};
    auto child = *run;
    child->start(
        [&](std::string_view stream, std::span<std::string> l) {
            std::lock_guard h(mu);
            for (auto& x : l) lines.insert(std::string(stream) + ":" + x);
        },
        [&, child](std::optional<int32_t> c) {
            noted = child->exited();
            code.set_value(c);
        });
    EXPECT_EQ(code.get_future().get(), 3);
    EXPECT_TRUE(noted);
    EXPECT_FALSE(child->signal_group(0));
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard h(mu);
            if (lines.size() == 2) break;
        }
        std::this_thread::sleep_for(5ms);
    }
    std::lock_guard h(mu);
    EXPECT_EQ(lines, (std::multiset<std::string>{"stderr:err", "stdout:out"}));
}

// A child of this test stopped the way a run of this start is: the stop goes
// through ChildRun, whose waiter here is the reaper. Answers the signal that
// ended the leader and how long the stop took.
struct StoppedChild {
    int signal = 0;
    std::chrono::steady_clock::duration took{};
};

std::future<int> signal_reaper(const std::shared_ptr<ChildRun>& run) {
    return std::async(std::launch::async, [run] {
        siginfo_t si{};
        pid_t pid = static_cast<pid_t>(run->pid());
        while (waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        run->note_exited();
        int st = 0;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        return WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    });
}

TEST(GroupStop, LeaderEndsOnTermElseIsKilledAfterTheGrace) {
    struct Case {
        const char* name;
        const char* script;
        int signal;
        bool after_grace;
    } cases[] = {
        {"honours TERM", "exec sleep 30", SIGTERM, false},
        {"ignores TERM", "trap '' TERM; exec sleep 30", SIGKILL, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto child = spawn_sh(c.script);
        child.out.reset();
        child.err.reset();
        auto run = std::make_shared<ChildRun>(static_cast<uint32_t>(child.pid), nullptr);
        std::this_thread::sleep_for(100ms);  // let a trap take effect
        auto ended = signal_reaper(run);
        auto t0 = std::chrono::steady_clock::now();
        run->stop();
        auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_EQ(ended.get(), c.signal);
        if (c.after_grace) EXPECT_GE(took, 4900ms);
        else EXPECT_LT(took, 1s);
        EXPECT_FALSE(ProcTable().group_alive(static_cast<uint32_t>(child.pid)));
    }
}

TEST(GroupStop, MemberOutlivingItsLeaderIsKilled) {
    // Orphans are handed to this process so the killed member can be reaped
    // here instead of lingering as a zombie.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The leader ends on SIGTERM; its background member ignores it, like a
    // JVM or node process that outlives the Maven or npm that started it.
    auto child = spawn_sh("(trap '' TERM; exec sleep 30) & echo $!; wait");
    std::string line;
    char ch;
    while (::read(child.out.fd, &ch, 1) == 1 && ch != '\n') line += ch;
    pid_t member = std::stoi(line);
    child.out.reset();
    child.err.reset();
    std::this_thread::sleep_for(100ms);
    auto run = std::make_shared<ChildRun>(static_cast<uint32_t>(child.pid), nullptr);
    auto ended = signal_reaper(run);
    ProcTable procs;
    ASSERT_TRUE(procs.group_alive(static_cast<uint32_t>(child.pid)));

    // As a run's stop does: the group is signalled again after the leader's
    // end while members keep its id taken.
    StopTarget t{static_cast<uint32_t>(child.pid), [&] { return run->leader_alive(); }, [&](int sig) {
                     if (!run->signal_group(sig) && procs.group_alive(static_cast<uint32_t>(child.pid)))
                         ::kill(-child.pid, sig);
                 }};
    stop_group(t, procs);
    EXPECT_EQ(ended.get(), SIGTERM) << "the leader went at once";
    EXPECT_FALSE(procs.running(static_cast<uint32_t>(member))) << "the member did not survive";
    EXPECT_FALSE(procs.group_alive(static_cast<uint32_t>(child.pid)));
    int st = 0;
    EXPECT_EQ(::waitpid(member, &st, 0), member);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(GroupStop, NeverSignalsReservedIds) {
    // kill(-1) would reach every process, this test included.
    const uint32_t never_signalled[] = {0, 1, static_cast<uint32_t>(INT32_MAX) + 1, UINT32_MAX};
    auto t0 = std::chrono::steady_clock::now();
    for (uint32_t pid : never_signalled) {
        ChildRun run(pid, nullptr);
        EXPECT_FALSE(run.signal_group(SIGTERM)) << pid;
        run.stop();
        EXPECT_FALSE(ProcTable().group_alive(pid));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
}

}  // namespace
}  // namespace quorvane_core::process
