/*
 * Checks the answers drawn from /proc against real processes, mainly shells started through spawn.
 * An exited child stays a zombie until the test reaps it, so a test can ask the same question
 * before and after wait_child.
 */
#include "platform/process.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <regex>
#include <thread>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/spawn.hpp"

namespace qp = quorvane_core::platform;
namespace imp = quorvane_core::platform::imp;
using namespace std::chrono_literals;

namespace {

pid_t start(std::string script, qp::Stdio out = qp::Stdio::Null, int* out_fd = nullptr) {
    qp::SpawnOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", std::move(script)};
    o.out = out;
    auto c = qp::spawn(o);
    EXPECT_TRUE(c) << c.error().display();
    if (!c) return 0;
    // Taken out of the Child, whose Fd would close it on return; the caller must close it.
    if (out_fd) *out_fd = c->out.release();
    return c->pid;
}

char proc_state(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), {});
    auto close = s.rfind(')');
    // The state letter comes two places after the last ')': in "7 (sh) Z 1" that is index 5, so Z
    // is at 7. A missing or short file gives '?'.
    return close == std::string::npos || close + 2 >= s.size() ? '?' : s[close + 2];
}

// Waits until the child has exited but is not yet reaped.
void await_zombie(pid_t pid) {
    // 500 rounds of 10 ms allow about five seconds before the assertion fails.
    for (int i = 0; i < 500 && proc_state(pid) != 'Z'; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(proc_state(pid), 'Z');
}

std::string read_line(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

// Values just outside the accepted range of 2 to INT32_MAX, and the extremes 0 and UINT32_MAX.
const uint32_t never_signalled[] = {0, 1, static_cast<uint32_t>(INT32_MAX) + 1, UINT32_MAX};

}  // namespace

TEST(PidRunning, LiveDeadAndZombieProcesses) {
    EXPECT_TRUE(imp::pid_running(static_cast<uint32_t>(::getpid())));
    for (uint32_t pid : never_signalled) EXPECT_FALSE(imp::pid_running(pid)) << pid;

    pid_t child = start("exit 0");
    await_zombie(child);
    EXPECT_FALSE(imp::pid_running(child)) << "a zombie is not running";
    ASSERT_TRUE(qp::wait_child(child));
    // Once reaped, the pid names no process, so the signal 0 probe itself fails.
    EXPECT_FALSE(imp::pid_running(child));
}

TEST(PidRunningDeathTest, ProcessOfAnotherUserCountsAsRunning) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to probe as another user";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // As "nobody", signal 0 to a root process fails with EPERM: the process
    // exists, and /proc tells that it is not a zombie.
    EXPECT_EXIT(
        {
            pid_t target = ::getppid();
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(2);
            bool eperm = ::kill(target, 0) != 0 && errno == EPERM;
            std::_Exit(!eperm ? 3 : imp::pid_running(static_cast<uint32_t>(target)) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(StartMarker, StableForOneProcessAndDifferentForAnother) {
    pid_t a = start("sleep 30");
    std::this_thread::sleep_for(30ms);  // at least one clock tick apart
    pid_t b = start("sleep 30");
    std::string ma = imp::start_marker(a), ma2 = imp::start_marker(a), mb = imp::start_marker(b);
    EXPECT_TRUE(std::regex_match(ma, std::regex("[0-9a-f-]{36}:[0-9]+"))) << ma;
    EXPECT_EQ(ma, ma2);
    EXPECT_NE(ma, mb);
    for (pid_t p : {a, b}) {
        ::kill(p, SIGKILL);
        ASSERT_TRUE(qp::wait_child(p));
        // With the process reaped there is no stat file left to read, so no marker can be built.
        EXPECT_EQ(imp::start_marker(p), "");
    }
    for (uint32_t pid : never_signalled) EXPECT_EQ(imp::start_marker(pid), "") << pid;
}

TEST(GroupAlive, SeesMembersButNotZombies) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    int out = -1;
    // The background sleep outlives the shell and stays in its group. start sets no group option,
    // so the test relies on the SpawnOptions defaults making the shell a group leader.
    pid_t leader = start("sleep 30 & echo $!; exit 0", qp::Stdio::Pipe, &out);
    // The sleep also holds the pipe's write end, so reading to end of file would block; read_line
    // stops at the newline.
    pid_t member = std::stoi(read_line(out));
    ::close(out);
    ASSERT_TRUE(qp::wait_child(leader));
    // Leader reaped, member still running in the same group.
    EXPECT_TRUE(imp::group_alive(static_cast<uint32_t>(leader)));
    ::kill(member, SIGKILL);
    // As subreaper this process has adopted the orphan, which therefore stays a zombie until the
    // waitpid below.
    await_zombie(member);
    EXPECT_FALSE(imp::group_alive(static_cast<uint32_t>(leader))) << "a zombie member does not count";
    EXPECT_EQ(::waitpid(member, nullptr, 0), member);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}
