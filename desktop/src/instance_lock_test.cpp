#include "instance_lock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/temp_tree.hpp"

namespace {

using quorvane_desktop_lib::InstanceLock;
using Outcome = InstanceLock::Outcome;

// One holder at a time; the lock ends with its holder, not with the
// children it started (which outlive it when it is killed).
TEST(InstanceLock, OneHolderAndNoChildKeepsIt) {
    quorvane_core::testing::TempTree dir;
    std::optional<InstanceLock> first(InstanceLock::take(dir.root()));
    ASSERT_EQ(first->outcome(), Outcome::Taken);
    EXPECT_EQ(InstanceLock::take(dir.root()).outcome(), Outcome::HeldElse);
    struct stat st {};
    ASSERT_EQ(::stat((dir.root() / quorvane_desktop_lib::instance_lock_name).c_str(), &st), 0);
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

    EXPECT_EQ(InstanceLock::take(dir.root() / "missing").outcome(), Outcome::Failed);
}

}  // namespace
