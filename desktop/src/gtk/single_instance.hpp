#pragma once
// One desktop per data folder, settled before anything opens the database
// or starts a project: the lock in the data folder decides (instance_claim.hpp),
// and a name on the session bus lets a second start bring the running
// window to the front.

#include <sys/types.h>

#include <optional>
#include <string>

#include "instance_lock.hpp"

namespace quorvane_desktop_lib {

struct SingleInstance {
    enum class Kind {
        Desktop,       // this process is the one desktop (or must refuse to start: `refusal`)
        Shown,         // another desktop showed its window: end with 0
        NotAnswering,  // another desktop holds the lock and does not answer
    };
    Kind kind = Kind::Desktop;
    std::optional<InstanceLock> lock;
    // Why this process must not open the engine: the data folder cannot be
    // made, or the lock in it cannot be taken. Empty when it holds the lock.
    std::string refusal;
    std::string bus_name;  // owned while this desktop serves; empty when none
    // Shown: the pid in the mark of the desktop that showed its window; 0 when unknown.
    pid_t holder = 0;

    // The mark "running": state, control server and server.json are up.
    void mark_running() const;
    // The shut-down begins: the mark "stopping", and the session-bus name
    // is given up so that the next desktop can own it and a start meanwhile
    // waits for the lock rather than asking this one.
    void begin_stopping();
    // The shut-down moved on (a run stopped, or the engine's shut-down
    // returned): the mark "stopping" written again, so that a start waiting
    // meanwhile sees it is not hung.
    void still_stopping() const;
};

// Prepares the data folder (moving a former one into place), then adopts the
// lock handed down on `handed_lock_fd` or takes it, registering this process
// on the session bus under a name made from the folder's canonical path;
// beside another desktop it waits for or asks that one (instance_claim.hpp).
SingleInstance claim_single_instance(std::optional<int> handed_lock_fd);

// When standard error is a terminal: that the running desktop showed its
// window instead of this start, naming its program file when that is not this
// program's (a build started beside an installed copy, say). Nothing
// otherwise.
void report_shown(pid_t holder);

// "Quorvane 已在运行，但没有响应。" on standard error, and, when standard error
// is not a terminal (a start from a menu or at login) and outside test
// automation, in a message dialog until it is closed.
void report_not_answering();

}  // namespace quorvane_desktop_lib
