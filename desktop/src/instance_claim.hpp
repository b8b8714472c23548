#pragma once
// How a start settles which process is the one desktop of a data folder:
// the lock handed down by the update script, else the lock itself, else the
// holder's mark decides whether to wait for it (it is shutting down, or the
// update script holds it) or to ask it to show its window.
//
// No step waits without bound: a hung holder leaves the start with
// NotAnswering, never stuck, and a start is never lost beside a desktop
// that is ending.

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

struct ClaimTimes {
    // The longest shut-down of a desktop (its runs' stop wait and the
    // engine's deadline) and a margin.
    std::chrono::milliseconds stopping = std::chrono::seconds(20);
    // The update script's own steps are bounded; this bounds the wait on them.
    std::chrono::milliseconds installing = std::chrono::seconds(90);
    // The time a desktop that holds the lock is given to answer, all
    // attempts together.
    std::chrono::milliseconds asking = std::chrono::seconds(6);
    std::chrono::milliseconds poll = std::chrono::milliseconds(100);
};

struct Claim {
    enum class Kind {
        Taken,         // this process is the one desktop; `lock` holds it, marked "starting"
        Shown,         // the holder showed its window (or cannot be asked: no session bus)
        NotAnswering,  // the holder keeps the lock and does not answer, or never ends its shut-down
        Failed,        // the lock could not be taken for another reason; `lock` says why
    };
    Kind kind;
    std::optional<InstanceLock> lock;
};

std::ostream& operator<<(std::ostream& os, Claim::Kind k);

// `handed_fd`: the descriptor named by QV_INSTANCE_LOCK_FD, adopted when it
// is the lock (see InstanceLock::adopt); otherwise the lock is taken.
Claim claim_instance(const std::filesystem::path& dir, std::optional<int> handed_fd, const AskHolder& ask,
                     const ClaimTimes& times = {});

}  // namespace quorvane_desktop_lib
