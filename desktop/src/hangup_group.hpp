#pragma once
// Started as a background job that ignores SIGHUP (`nohup quorvane-desktop &`),
// the program outlives its terminal, but the helper processes WebKit starts
// for the window would not: glib's spawn gives every child the default
// SIGHUP back, and the shell hangs up the job's whole process group. So, while
// no such child exists yet, the program moves into a process group of its own
// in the same session, which that hang-up does not reach; its children follow
// it there. Each project still gets a group of its own when it starts.
//
// A program in its terminal's foreground group stays there, so that Ctrl+C
// still reaches it; its page's process may then end with the terminal, and
// the window loads the page again. A session leader cannot move, and need
// not: the shell never hangs up a session other than its own.

#include "error/error.hpp"

namespace quorvane_desktop_lib {

// Whether the program moved. Call before any thread or child exists: it
// forks a short-lived child when the program leads its group.
quorvane_core::Result<bool> leave_hangup_group();

}  // namespace quorvane_desktop_lib
