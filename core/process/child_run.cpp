/*
 * Owns a spawned child from start to reaping: its two output pipes go to readers, its end to a
 * waiter, and stop requests to its whole process group. The mutex-guarded exited flag ties these
 * together: it is set before the pid is reaped, and signals are sent only while it is unset.
 */
#include "process/child_run.hpp"

#include <csignal>
#include <utility>

#include "process/waiter.hpp"

namespace quorvane_core::process {

namespace {

// Never 0 (our own group), 1 (every process) or beyond a pid_t.
bool signalable(uint32_t pid) { return pid > 1 && pid <= INT32_MAX; }

}  // namespace

ChildRun::ChildRun(uint32_t pid, Procs procs, StopTiming timing)
    : pid_(pid), procs_(procs ? std::move(procs) : system_proc_table()), timing_(timing) {}

Result<std::shared_ptr<ChildRun>> ChildRun::own(platform::Child child, Procs procs, StopTiming timing) {
    auto run = std::make_shared<ChildRun>(static_cast<uint32_t>(child.pid), std::move(procs), timing);
    const bool out_ok = child.out.valid();
    // The child is already running here, so a missing pipe means stopping and reaping it before
    // the error is returned.
    if (!out_ok || !child.err.valid()) {
        run->abandon();
        return fail(Error::invalid(!out_ok ? "无法读取标准输出" : "无法读取标准错误"));
    }
    run->out_ = std::move(child.out);
    run->err_ = std::move(child.err);
    return run;
}

std::optional<int32_t> ChildRun::stop_and_reap() {
    // A zombie leader reads as ended; the group signal needs no guard while
    // nobody else reaps.
    StopTarget t{pid_, [this] { return procs_->running(pid_); },
                 [pid = pid_](int sig) { ::kill(-static_cast<pid_t>(pid), sig); }};
    stop_group(t, *procs_, timing_);
    return wait_and_reap(static_cast<pid_t>(pid_), [this] { note_exited(); });
}

void ChildRun::abandon() {
    if (!signalable(pid_)) return;
    // With the read ends closed, a child blocked on a full pipe gets a write error instead of
    // hanging.
    out_.reset();
    err_.reset();
    (void)stop_and_reap();
}

void ChildRun::start(LinesCallback on_lines, ExitCallback on_exit) {
    // Both streams share one callback, copied here and moved into the second reader.
    spawn_reader(std::move(out_), "stdout", on_lines);
    spawn_reader(std::move(err_), "stderr", std::move(on_lines));
    watch(std::move(on_exit));
}

void ChildRun::start(ChunkCallback on_chunk, ExitCallback on_exit) {
    spawn_reader(std::move(out_), "stdout", on_chunk);
    spawn_reader(std::move(err_), "stderr", std::move(on_chunk));
    watch(std::move(on_exit));
}

void ChildRun::watch(ExitCallback on_exit) {
    auto self = shared_from_this();
    // The captured self keeps this object alive until the waiter is done. on_exit is copied
    // because the fallback below still needs it.
    if (spawn_waiter(static_cast<pid_t>(pid_), [self] { self->note_exited(); }, on_exit)) return;
    // Without a waiter nobody else would reap the child, so it is stopped and reaped on the
    // calling thread.
    auto code = stop_and_reap();
    if (on_exit) on_exit(code);
}

void ChildRun::note_exited() {
    std::lock_guard hold(mu_);
    exited_ = true;
}

bool ChildRun::exited() const {
    std::lock_guard hold(mu_);
    return exited_;
}

bool ChildRun::signal_group(int sig) const {
    if (!signalable(pid_)) return false;
    // Held across the signal: the waiter cannot note the end (and then reap)
    // in between.
    std::lock_guard hold(mu_);
    if (exited_) return false;
    ::kill(-static_cast<pid_t>(pid_), sig);
    // True means the signal was attempted; the result of kill is not checked.
    return true;
}

void ChildRun::stop() const {
    if (!signalable(pid_) || !leader_alive()) return;
    StopTarget t{pid_, [this] { return leader_alive(); }, [this](int sig) { (void)signal_group(sig); }};
    stop_group(t, *procs_, timing_);
}

}  // namespace quorvane_core::process
