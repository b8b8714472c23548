#pragma once
// How a start settles which process is the one desktop of a data folder:
// the lock handed down by the update script, else the lock itself, else the
// holder's mark decides whether to wait for it (it is shutting down, the
// update script holds it, or it is still starting) or to ask it to show its
// window.
//
// A shut-down stops stubborn runs one after another and may take a minute;
// it writes its mark again after each, so the wait on it lasts as long as
// the mark keeps moving and ends only when the mark has stood still for
// `stopping`. No step waits without bound for a holder that makes no
// progress: a hung holder leaves the start with NotAnswering, never stuck,
// and a start is never lost beside a desktop that is ending.

#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>

#include "instance_lock.hpp"

namespace quorvane_desktop_lib {

enum class AskResult {
    Shown,      // the holder answered the request to show its window
    NoAnswer,   // the call was made and not answered in the time given
    NotThere,   // nobody owns the holder's name yet (or any more), or the call failed
    NoBus,      // this start has no session bus to ask on
};

// Asks the holder to show its window, within `budget`.
using AskHolder = std::function<AskResult(std::chrono::milliseconds budget)>;

// Each wait counts from the time the holder last wrote its mark (the lock
// file's modification time, or when this start saw the mark change).
struct ClaimTimes {
    // The longest a desktop that is ending leaves its mark unwritten: the
    // stop of one run that ignores SIGTERM (7 s) and the pass of the engine's
    // shut-down around it, with a margin.
    std::chrono::milliseconds stopping = std::chrono::seconds(20);
    // The update script's own steps are bounded; this bounds the wait on them.
    std::chrono::milliseconds installing = std::chrono::seconds(90);
    // The longest start-up of a desktop on a loaded machine, from taking the
    // lock to serving; a holder still starting after it is asked all the same.
    std::chrono::milliseconds starting = std::chrono::seconds(30);
    // The time a desktop that holds the lock is given to answer, all
    // attempts together.
    std::chrono::milliseconds asking = std::chrono::seconds(6);
    // A start that has waited this long for a holder says so (`Waiting`).
    std::chrono::milliseconds notice = std::chrono::seconds(3);
    std::chrono::milliseconds poll = std::chrono::milliseconds(100);
};

// Told once, when the start has waited `notice` for the holder, the state it
// waits on (Stopping, Installing or Starting).
using Waiting = std::function<void(LockState)>;

struct Claim {
    enum class Kind {
        Taken,         // this process is the one desktop; `lock` holds it, marked "starting"
        Shown,         // the holder showed its window (or cannot be asked: no session bus)
        NotAnswering,  // the holder keeps the lock and does not answer, or never ends its shut-down
        Failed,        // the lock could not be taken for another reason; `lock` says why
    };
    Kind kind;
    std::optional<InstanceLock> lock;
    // Shown: the pid in the holder's mark when it was asked; 0 when unknown.
    pid_t holder = 0;
};

std::ostream& operator<<(std::ostream& os, Claim::Kind k);

// `handed_fd`: the descriptor named by QV_INSTANCE_LOCK_FD, adopted when it
// is the lock (see InstanceLock::adopt); otherwise the lock is taken.
Claim claim_instance(const std::filesystem::path& dir, std::optional<int> handed_fd, const AskHolder& ask,
                     const ClaimTimes& times = {}, const Waiting& waiting = {});

}  // namespace quorvane_desktop_lib
