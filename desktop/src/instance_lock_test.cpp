#include "instance_lock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testing/temp_tree.hpp"

namespace {

namespace fs = std::filesystem;
using quorvane_desktop_lib::instance_lock_name;
using quorvane_desktop_lib::InstanceLock;
using quorvane_desktop_lib::LockMark;
using quorvane_desktop_lib::LockState;
using Outcome = InstanceLock::Outcome;

std::string file_text(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// One holder at a time; the lock ends with its holder, not with the
// children it started (which outlive it when it is killed).
TEST(InstanceLock, OneHolderAndNoChildKeepsIt) {
    quorvane_core::testing::TempTree dir;
    std::optional<InstanceLock> first(InstanceLock::take(dir.root()));
    ASSERT_EQ(first->outcome(), Outcome::Taken);
    EXPECT_EQ(InstanceLock::take(dir.root()).outcome(), Outcome::HeldElse);
    struct stat st {};
    ASSERT_EQ(::stat((dir.root() / instance_lock_name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A close-on-exec pipe: its end of file says the child has run exec.
    int execd[2];
    ASSERT_EQ(::pipe2(execd, O_CLOEXEC), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(execd[1]);
    char c;
    EXPECT_EQ(::read(execd[0], &c, 1), 0);
    ::close(execd[0]);
    first.reset();
    EXPECT_EQ(InstanceLock::take(dir.root()).outcome(), Outcome::Taken);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    InstanceLock missing = InstanceLock::take(dir.root() / "missing");
    EXPECT_EQ(missing.outcome(), Outcome::Failed);
    EXPECT_EQ(missing.error(), ENOENT);
}

TEST(InstanceLock, OutcomesPrintByName) {
    EXPECT_EQ(::testing::PrintToString(Outcome::HeldElse), "HeldElse");
    EXPECT_EQ(::testing::PrintToString(LockState::Installing), "installing");
}

// What a second start reads while another process writes: anything but a
// whole known line is a desktop of unknown pid that should answer.
TEST(InstanceLock, MarksParseAndAnythingElseReadsAsRunning) {
    struct Case {
        std::string text;
        LockState state;
        pid_t pid;
    };
    const Case cases[] = {
        {"starting 12\n", LockState::Starting, 12},
        {"running 5\n", LockState::Running, 5},
        {"stopping 7\nleft over from a longer line", LockState::Stopping, 7},
        {"installing 2147483647\n", LockState::Installing, 2147483647},
        {"", LockState::Running, 0},                 // an older desktop writes nothing
        {"stopping 12", LockState::Running, 0},      // torn: no end of line yet
        {"stopp", LockState::Running, 0},
        {"paused 3\n", LockState::Running, 0},
        {"stopping\n", LockState::Running, 0},
        {"stopping x\n", LockState::Running, 0},
        {"stopping 0\n", LockState::Running, 0},
        {"stopping -4\n", LockState::Running, 0},
        {"stopping 2147483648\n", LockState::Running, 0},
        {"stopping  7\n", LockState::Running, 0},
    };
    for (const auto& c : cases) {
        LockMark m = quorvane_desktop_lib::parse_lock_mark(c.text);
        EXPECT_EQ(m.state, c.state) << c.text;
        EXPECT_EQ(m.pid, c.pid) << c.text;
    }
}

// A child process holds the lock and marks it; the parent reads each mark
// while the lock stays held, and every line is whole, a shorter one cut to
// its length.
TEST(InstanceLock, HolderRewritesItsMarkWithoutDroppingTheLock) {
    quorvane_core::testing::TempTree dir;
    const fs::path file = dir.root() / instance_lock_name;
    EXPECT_EQ(InstanceLock::read_mark(dir.root()).state, LockState::Running);  // no file yet
    const LockState marks[] = {LockState::Installing, LockState::Starting, LockState::Running, LockState::Stopping,
                               LockState::Stopping};
    int step[2], done[2];
    ASSERT_EQ(::pipe(step), 0);
    ASSERT_EQ(::pipe(done), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstanceLock lock = InstanceLock::take(dir.root());
        char c = 0;
        for (LockState s : marks) {
            // Past the file clock's coarse tick: each write is a later time.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!lock.write_mark(s)) _exit(1);
            (void)!::write(done[1], "x", 1);
            if (::read(step[0], &c, 1) != 1) _exit(2);
        }
        _exit(0);
    }
    ::close(step[0]);
    ::close(done[1]);
    const std::string pid = std::to_string(child);
    std::chrono::system_clock::time_point before{};
    for (LockState s : marks) {
        char c;
        ASSERT_EQ(::read(done[0], &c, 1), 1) << s;
        LockMark m = InstanceLock::read_mark(dir.root());
        EXPECT_EQ(m.state, s);
        // The same mark written again moves the file's time: how a shut-down
        // shows that it goes on.
        EXPECT_GT(m.written, before) << s;
        before = m.written;
        EXPECT_EQ(m.pid, child) << s;
        EXPECT_EQ(file_text(file), std::string(quorvane_desktop_lib::lock_state_name(s)) + " " + pid + "\n");
        EXPECT_EQ(InstanceLock::take(dir.root()).outcome(), Outcome::HeldElse) << s;
        ASSERT_EQ(::write(step[1], "x", 1), 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(step[1]);
    ::close(done[0]);
    EXPECT_EQ(InstanceLock::take(dir.root()).outcome(), Outcome::Taken);
    // Only the holder writes.
    EXPECT_FALSE(InstanceLock::take(dir.root() / "missing").write_mark(LockState::Running));
}

// The update script's handover: the parent holds the lock and hands its
// descriptor to a child with QV_INSTANCE_LOCK_FD naming it (the script
// uses 3; here one the test process does not use). The
// child takes the variable out of its environment, adopts the lock and
// marks it running; the parent's copy is closed and the lock stays with
// the child until it ends.
TEST(InstanceLock, AChildAdoptsTheLockHandedDown) {
    quorvane_core::testing::TempTree dir;
    std::optional<InstanceLock> script(InstanceLock::take(dir.root()));
    ASSERT_EQ(script->outcome(), Outcome::Taken);
    ASSERT_TRUE(script->write_mark(LockState::Installing));
    int report[2], end[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(end), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        ::close(end[1]);
        const int n = 100;
        if (::dup2(script->fd(), n) != n) _exit(10);
        ::setenv("QV_INSTANCE_LOCK_FD", "100", 1);
        std::optional<int> fd = quorvane_desktop_lib::take_handed_lock_fd();
        char r = 'k';
        if (fd != n) r = 'f';
        else if (std::getenv("QV_INSTANCE_LOCK_FD")) r = 'e';
        InstanceLock lock = InstanceLock::adopt(dir.root(), n);
        if (r == 'k' && lock.outcome() != Outcome::Taken) r = 'a';
        if (r == 'k' && !(::fcntl(n, F_GETFD) & FD_CLOEXEC)) r = 'c';
        if (r == 'k' && !lock.write_mark(LockState::Running)) r = 'w';
        (void)!::write(report[1], &r, 1);
        char c;
        (void)!::read(end[0], &c, 1);
        _exit(0);
    }
    ::close(report[1]);
    ::close(end[0]);
    char r = 0;
    ASSERT_EQ(::read(report[0], &r, 1), 1);
    EXPECT_EQ(r, 'k') << "f: variable, e: left in the environment, a: not adopted, c: inheritable, w: mark";
    LockMark m = InstanceLock::read_mark(dir.root());
    EXPECT_EQ(m.state, LockState::Running);
    EXPECT_EQ(m.pid, child);
    script.reset();  // the script closes its copy once the program is up
    EXPECT_EQ(InstanceLock::take(dir.root()).outcome(), Outcome::HeldElse);
    ::close(end[1]);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    ::close(report[0]);
    EXPECT_EQ(InstanceLock::take(dir.root()).outcome(), Outcome::Taken);
}

// A descriptor that is not the lock is never adopted: another file is left
// alone, a description of the lock file that cannot lock it is closed.
TEST(InstanceLock, OnlyTheLockItselfIsAdopted) {
    quorvane_core::testing::TempTree dir;
    const fs::path file = dir.root() / instance_lock_name;
    std::optional<InstanceLock> holder(InstanceLock::take(dir.root()));
    ASSERT_EQ(holder->outcome(), Outcome::Taken);

    int other = ::open(dir.write("other", "x").c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    EXPECT_EQ(InstanceLock::adopt(dir.root(), other).outcome(), Outcome::Failed);
    EXPECT_GE(::fcntl(other, F_GETFD), 0) << "left open";
    ::close(other);
    EXPECT_EQ(InstanceLock::adopt(dir.root(), other).outcome(), Outcome::Failed) << "closed";
    EXPECT_EQ(InstanceLock::adopt(dir.root(), -1).outcome(), Outcome::Failed);

    // The same file, but its own description: the holder's lock stays.
    int fresh = ::open(file.c_str(), O_RDWR);
    ASSERT_GE(fresh, 0);
    EXPECT_EQ(InstanceLock::adopt(dir.root(), fresh).outcome(), Outcome::Failed);
    EXPECT_EQ(::fcntl(fresh, F_GETFD), -1) << "closed";
    // The lock file of another folder.
    quorvane_core::testing::TempTree elsewhere;
    InstanceLock foreign = InstanceLock::take(elsewhere.root());
    int copy = ::dup(foreign.fd());
    EXPECT_EQ(InstanceLock::adopt(dir.root(), copy).outcome(), Outcome::Failed);
    ::close(copy);

    // The holder's own description, reached through another spelling of
    // the folder, is the lock.
    fs::create_directory_symlink(dir.root(), elsewhere.root() / "link");
    int mine = ::dup(holder->fd());
    InstanceLock adopted = InstanceLock::adopt(elsewhere.root() / "link" / ".", mine);
    EXPECT_EQ(adopted.outcome(), Outcome::Taken);
    holder.reset();
    EXPECT_EQ(InstanceLock::take(dir.root()).outcome(), Outcome::HeldElse);
}

TEST(InstanceLock, HandedDescriptorVariableIsReadOnceAndRemoved) {
    struct Case {
        const char* value;
        std::optional<int> fd;
    };
    const Case cases[] = {
        {"3", 3}, {"17", 17}, {"2", std::nullopt}, {"0", std::nullopt}, {"", std::nullopt},
        {"3x", std::nullopt}, {"-3", std::nullopt}, {" 3", std::nullopt}, {"99999999999", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.value) ::setenv("QV_INSTANCE_LOCK_FD", c.value, 1);
        else ::unsetenv("QV_INSTANCE_LOCK_FD");
        EXPECT_EQ(quorvane_desktop_lib::take_handed_lock_fd(), c.fd) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(std::getenv("QV_INSTANCE_LOCK_FD"), nullptr);
    }
}

}  // namespace
