#pragma once
// Stopping a run's whole process group: politely, then by force.

#include <chrono>
#include <cstdint>
#include <functional>

#include "process/proc_table.hpp"

namespace quorvane_core::process {

struct StopTiming {
    std::chrono::milliseconds term_wait{5000};
    std::chrono::milliseconds kill_wait{2000};
    std::chrono::milliseconds poll{5};
};

struct StopTarget {
    uint32_t pgid = 0;
    // Whether the group's leader still lives. For a child of this process the
    // owner answers from its own record of the exit, never from the pid.
    std::function<bool()> leader_alive;
    // Sends a signal to the group while it provably is still ours.
    std::function<void(int sig)> signal_group;
};

// SIGTERM to the group; wait until the leader has ended and no other member
// lives; if anything still lives after term_wait, SIGKILL and wait kill_wait
// more. Members that left the group (setsid, daemons) are out of reach.
// Answers true when everything ended.
bool stop_group(const StopTarget& target, const ProcTable& procs, const StopTiming& timing = {});

}  // namespace quorvane_core::process
