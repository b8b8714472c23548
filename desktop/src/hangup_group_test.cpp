#include "hangup_group.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

namespace {

using quorvane_desktop_lib::leave_hangup_group;

// Where the program stands when it starts, as shells and launchers put it.
enum class Place { job, job_member, session_leader, terminal_foreground, terminal_background };

// What a process in that place saw around leave_hangup_group().
struct Seen {
    int result = -2;  // 1 moved, 0 stayed, -1 failed
    pid_t pid = 0, group_before = 0, group_after = 0, session_before = 0, session_after = 0;
    bool old_group_empty = false;  // nothing answers a signal to the group it was in
};

[[noreturn]] void probe(int out) {
    Seen s;
    s.pid = ::getpid();
    s.group_before = ::getpgrp();
    s.session_before = ::getsid(0);
    auto r = leave_hangup_group();
    s.result = r ? (*r ? 1 : 0) : -1;
    s.group_after = ::getpgrp();
    s.session_after = ::getsid(0);
    s.old_group_empty = ::kill(-s.group_before, 0) != 0 && errno == ESRCH;
    (void)!::write(out, &s, sizeof s);
    ::_exit(0);
}

void wait_for(pid_t p) {
    while (::waitpid(p, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// In a session of its own with a terminal, a job's group, in the foreground
// or not, runs the probe.
[[noreturn]] void terminal_session(int out, bool foreground) {
    if (::setsid() < 0) ::_exit(1);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    char name[128];
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0)
        ::_exit(1);
    const int tty = ::open(name, O_RDWR);  // the session's controlling terminal
    if (tty < 0) ::_exit(1);
    int gate[2];
    if (::pipe(gate) != 0) ::_exit(1);
    const pid_t job = ::fork();
    if (job == 0) {
        ::close(gate[1]);
        char c;
        while (::read(gate[0], &c, 1) < 0 && errno == EINTR) {
        }
        probe(out);
    }
    ::setpgid(job, job);
    if (foreground && ::tcsetpgrp(tty, job) != 0) ::_exit(1);
    ::close(gate[1]);
    wait_for(job);
    ::_exit(0);
}

Seen seen_from(Place place) {
    int pipe[2];
    EXPECT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        switch (place) {
            case Place::job:
                ::setpgid(0, 0);
                probe(pipe[1]);
            case Place::job_member:
                probe(pipe[1]);
            case Place::session_leader:
                ::setsid();
                probe(pipe[1]);
            case Place::terminal_foreground:
                terminal_session(pipe[1], true);
            case Place::terminal_background:
                terminal_session(pipe[1], false);
        }
        ::_exit(1);
    }
    ::close(pipe[1]);
    Seen s;
    const auto n = ::read(pipe[0], &s, sizeof s);
    ::close(pipe[0]);
    wait_for(child);
    EXPECT_EQ(n, static_cast<ssize_t>(sizeof s)) << "no report from the probe";
    return s;
}

// The probe itself is the process whose place it changes: the test's own
// group and session stay as they are.
TEST(HangupGroup, LeavesAJobsGroupUnlessItWouldLoseTheTerminalsKeys) {
    struct Case {
        const char* what;
        Place place;
        bool moves;
    };
    const Case cases[] = {
        {"a job's leader without a terminal", Place::job, true},
        {"a member of another's group", Place::job_member, true},
        {"a session leader", Place::session_leader, false},
        {"a background job of a terminal", Place::terminal_background, true},
        {"the terminal's foreground job, which Ctrl+C reaches", Place::terminal_foreground, false},
    };
    for (const auto& c : cases) {
        const Seen s = seen_from(c.place);
        ASSERT_NE(s.result, -1) << c.what;
        EXPECT_EQ(s.result == 1, c.moves) << c.what;
        EXPECT_EQ(s.session_after, s.session_before) << c.what << ": the session stays";
        if (c.moves) {
            EXPECT_NE(s.group_after, s.group_before) << c.what;
            EXPECT_NE(s.group_after, s.session_after) << c.what << ": not the session's own group";
            // A hang-up of the job's group reaches nothing of it (the member
            // case leaves the test's group, which the test is still in).
            if (c.place != Place::job_member) EXPECT_TRUE(s.old_group_empty) << c.what;
        } else {
            EXPECT_EQ(s.group_after, s.group_before) << c.what;
        }
    }
}

}  // namespace
