#pragma once
// A spawned child with both outputs piped, from its spawn to its reaping: its
// pid and pipes, its reader and waiter threads, and the state that keeps a
// signal from ever reaching a stranger. Runs and package-script actions both
// start their children through it.
//
// Its lock is a leaf: an owner may hold its own state lock while asking.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "error/error.hpp"
#include "platform/spawn.hpp"
#include "process/group_stop.hpp"
#include "process/proc_table.hpp"
#include "process/reader.hpp"

namespace quorvane_core::process {

class ChildRun : public std::enable_shared_from_this<ChildRun> {
public:
    using Procs = std::shared_ptr<const ProcTable>;
    using ExitCallback = std::function<void(std::optional<int32_t> code)>;

    // Takes a child spawned with both outputs piped, leading its own group.
    // When a pipe is missing the child is abandoned (see abandon()) and the
    // error names the stream.
    static Result<std::shared_ptr<ChildRun>> own(platform::Child child, Procs procs, StopTiming timing);
    // A child without pipes whose end is noted by whoever reaps it.
    ChildRun(uint32_t pid, Procs procs, StopTiming timing = {});

    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;

    uint32_t pid() const { return pid_; }

    // Before start(): stops the child's group and reaps the child. Nobody
    // reaps it yet, so its pid and group are still ours until then.
    void abandon();

    // Hands the child to its threads: a reader per stream calls `on_lines`
    // (or `on_chunk`); the waiter notes the end (from then on nothing signals
    // the pid), reaps the child and calls `on_exit`. When the waiter cannot
    // be started, the child is stopped and reaped on this thread and
    // `on_exit` is called here: a child nobody waits for must not run on
    // unwatched.
    void start(LinesCallback on_lines, ExitCallback on_exit);
    void start(ChunkCallback on_chunk, ExitCallback on_exit);

    // The waiter has seen the child end; it may be reaped from now on.
    void note_exited();
    bool exited() const;
    // The leader not yet seen to end (at worst an unreaped zombie).
    bool leader_alive() const { return !exited(); }
    // Signals the group only while the leader is unreaped, so the group id
    // cannot name a stranger's group; answers whether it was sent.
    bool signal_group(int sig) const;
    // Stops the group (SIGTERM, then SIGKILL: process::stop_group) while the
    // leader has not been seen to end.
    void stop() const;

private:
    // Starts the waiter (see start).
    void watch(ExitCallback on_exit);
    // Stops the group of a child nobody reaps yet and reaps it.
    std::optional<int32_t> stop_and_reap();

    const uint32_t pid_;
    const Procs procs_;
    const StopTiming timing_;
    platform::Fd out_, err_;
    mutable std::mutex mu_;
    bool exited_ = false;
};

}  // namespace quorvane_core::process
