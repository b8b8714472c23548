#include "hangup_group.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace quorvane_desktop_lib {

namespace {

using quorvane_core::Error;

// Whether the program's group is its controlling terminal's foreground group;
// false without a controlling terminal.
bool in_foreground() {
    const int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return false;
    const bool fg = ::tcgetpgrp(tty) == ::getpgrp();
    ::close(tty);
    return fg;
}

// A leader cannot start a new group under its own id, which its group has: a
// short-lived child founds the group, and this process joins it. The child
// waits until then, so the group is never empty; the group keeps the id after
// the child is gone, as any group does whose leader ended.
quorvane_core::Status join_new_group() {
    int gate[2];
    if (::pipe2(gate, O_CLOEXEC) != 0) return quorvane_core::fail(Error::io(errno));
    const pid_t child = ::fork();
    if (child < 0) {
        const int e = errno;
        ::close(gate[0]);
        ::close(gate[1]);
        return quorvane_core::fail(Error::io(e));
    }
    if (child == 0) {
        ::close(gate[1]);
        char c;
        while (::read(gate[0], &c, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(gate[0]);
    int e = 0;
    if (::setpgid(child, child) != 0 || ::setpgid(0, child) != 0) e = errno;
    ::close(gate[1]);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (e != 0) return quorvane_core::fail(Error::io(e));
    return {};
}

}  // namespace

quorvane_core::Result<bool> leave_hangup_group() {
    const pid_t self = ::getpid();
    if (::getsid(0) == self || in_foreground()) return false;
    if (::getpgrp() != self) {
        if (::setpgid(0, 0) != 0) return quorvane_core::fail(Error::io(errno));
        return true;
    }
    if (auto joined = join_new_group(); !joined) return std::unexpected(joined.error());
    return true;
}

}  // namespace quorvane_desktop_lib
