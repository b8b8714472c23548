/*
 * Ends a process group in two rounds, SIGTERM then SIGKILL, each followed by polling until neither
 * the leader nor another member is left or the round's time runs out.
 */
#include "process/group_stop.hpp"

#include <csignal>
#include <thread>

namespace quorvane_core::process {

namespace {

bool anything_alive(const StopTarget& t, const ProcTable& procs) {
    // The leader's own record is cheap; the /proc scan runs only after it ended.
    return t.leader_alive() || procs.group_alive(t.pgid);
}

bool wait_quiet(const StopTarget& t, const ProcTable& procs, std::chrono::milliseconds limit,
                std::chrono::milliseconds poll) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Checked before the deadline, so a group that ended during the last sleep still counts as
        // stopped.
        if (!anything_alive(t, procs)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(poll);
    }
}

}  // namespace

bool stop_group(const StopTarget& t, const ProcTable& procs, const StopTiming& timing) {
    // To kill(), group 0 means the caller's own group.
    if (t.pgid == 0) return true;
    t.signal_group(SIGTERM);
    if (wait_quiet(t, procs, timing.term_wait, timing.poll)) return true;
    t.signal_group(SIGKILL);
    return wait_quiet(t, procs, timing.kill_wait, timing.poll);
}

}  // namespace quorvane_core::process
