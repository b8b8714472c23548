// Stopping, restarting, status, forgetting, logs, login autostart and shutdown.

#include <thread>

#include "engine/engine.hpp"
#include "model/time.hpp"

namespace quorvane_core::engine {

using model::RunStatus;

namespace {

constexpr std::string_view still_running_text = "项目仍在运行，请先停止";
constexpr std::string_view unproven_stop_text = "进程号已失效或被系统复用，已拒绝停止。可以清除这条记录。";

}  // namespace

// Answers for a project with no run in memory. A row carrying the adopted notice claims a live
// process, so that claim is tested first; if it no longer holds, the corrected row is stored
// before it is shown. Reading a status can therefore write, and fail on the write. A row left at
// running with a dead pid becomes stopped, one left at starting becomes startFailed.
Result<model::RunSnapshot> Engine::stored_snapshot(std::string_view project_id) {
    auto row = store_.with([&](store::Store& s) { return s.instance(project_id); });
    if (!row) return fail(row.error());
    if (!*row) return idle_snapshot(project_id);
    model::InstanceRow r = std::move(**row);
    if (r.error_message == adopted_notice) {
        uint32_t pid = r.pid.value_or(0);
        bool live = running_like(r.status) && pid != 0 && procs_->running(pid);
        if (!live) {
            r.error_message.clear();
            RunStatus was = r.status;
            if (was == RunStatus::Starting) r.status = RunStatus::StartFailed;
            else if (was == RunStatus::Running || was == RunStatus::Stopping) r.status = RunStatus::Stopped;
            // An end time already stored is kept, and a row whose status did not change gets none.
            if (r.status != was && r.stopped_at.empty()) r.stopped_at = model::now_rfc3339();
            if (auto ok = store_.with([&](store::Store& s) { return s.upsert_instance(r); }); !ok)
                return fail(ok.error());
        }
    }
    return snapshot_from_row(r);
}

// For a pid that now belongs to another process. The run becomes unknown, which later stops
// refuse, and the process itself is left alone.
Status Engine::disown(Instance& inst) {
    inst.mark_unknown(std::string(reused_pid_text));
    inst.append("system", reused_pid_text);
    return persist(inst);
}

Status Engine::finish_adopted_exit(Instance& inst) {
    // Makes a second call harmless: no repeated log line and no further write.
    if (!inst.is_active()) return {};
    // An adopted process is not our child, so its exit code cannot be collected.
    inst.on_process_exit(std::nullopt);
    inst.append("system", "进程已退出");
    return persist(inst);
}

// Proves an adopted process is ours, records the stopping state, signals the group, then records
// the end. A run that is already over is a success, which lets shutdown call this on every run in
// each round.
Status Engine::stop_instance(const std::shared_ptr<Instance>& inst) {
    if (inst->status() == RunStatus::Unknown)
        return fail(Error::invalid("无法确认进程归属，已拒绝停止。可以清除这条记录，但不会结束该进程。"));
    if (inst->is_adopted && inst->is_active()) {
        uint32_t pid = inst->pid;
        if (pid == 0 || !procs_->running(pid)) return finish_adopted_exit(*inst);
        // A pid can be reused by the system after its process ends, so a live pid proves nothing
        // until its marker equals the one noted at the start.
        std::string current = procs_->marker(pid);
        if (current != inst->start_marker || current.empty()) {
            // Without a readable marker the process is not proven ours: a
            // vanished process is recorded as ended, anything else is refused.
            if (current.empty() && !procs_->running(pid)) return finish_adopted_exit(*inst);
            if (auto ok = disown(*inst); !ok) return ok;
            return fail(Error::invalid(std::string(unproven_stop_text)));
        }
    }
    if (!inst->is_active()) return {};
    inst->append("system", "正在停止本次启动的进程");
    // Must come before the first signal: an exit seen while still running would be reported as
    // abnormal, whereas one seen while stopping carries no message.
    inst->begin_stopping();
    if (auto ok = persist(*inst); !ok) return ok;  // nothing signalled yet
    // Signalling pid 0 would reach the caller's own process group.
    if (inst->pid != 0) {
        // Both callbacks hold the instance by shared pointer, so it outlives its removal from the
        // map, and they go through it so that ownership is checked for each signal.
        process::StopTarget t{inst->pid, [inst] { return inst->leader_alive(); },
                              [inst](int sig) { inst->signal_group(sig); }};
        process::stop_group(t, *procs_, options_.stop_timing);
    }
    // The exit report may already have ended the run. If it arrives just after this test, marking
    // it stopped again changes nothing.
    if (inst->status() == RunStatus::Stopping) {
        inst->mark_stopped(std::nullopt);
        inst->append("system", "已停止");
    }
    return persist(*inst);
}

Result<model::RunSnapshot> Engine::stop(std::string_view project_id) {
    if (auto p = ensure_project(project_id); !p) return fail(p.error());
    auto inst = instance(project_id);
    if (!inst) return stored_snapshot(project_id);
    if (auto ok = stop_instance(inst); !ok) return fail(ok.error());
    return inst->snapshot();
}

Result<model::RunSnapshot> Engine::status(std::string_view project_id) {
    if (auto p = ensure_project(project_id); !p) return fail(p.error());
    return status_of_known(project_id);
}

Result<model::RunSnapshot> Engine::status_of_known(std::string_view project_id) {
    auto inst = instance(project_id);
    if (!inst) return stored_snapshot(project_id);
    // No child reports the end of an adopted run, so it is noticed here, when somebody asks for
    // the status.
    if (inst->is_adopted && inst->status() != RunStatus::Unknown && inst->is_active()) {
        uint32_t pid = inst->pid;
        if (pid != 0 && procs_->running(pid)) {
            std::string current = procs_->marker(pid);
            // An unreadable marker leaves the run as it is. Stopping is stricter and refuses,
            // because it would send signals.
            if (!current.empty() && current != inst->start_marker)
                if (auto ok = disown(*inst); !ok) return fail(ok.error());
        } else if (inst->is_active()) {
            inst->on_process_exit(std::nullopt);
            inst->append("system", "进程已退出");
            if (auto ok = persist(*inst); !ok) return fail(ok.error());
        }
    }
    return inst->snapshot();
}

Result<model::RunSnapshot> Engine::restart(std::string_view project_id, std::optional<std::string_view> config_id,
                                           std::optional<std::string_view> spring_profile) {
    // Asking for the status first settles an adopted run whose process has ended or whose pid was
    // reused, so the checks below see its present state.
    auto st = status(project_id);
    if (!st) return fail(st.error());
    if (st->status == RunStatus::Unknown)
        return fail(Error::invalid("无法确认已有进程归属，已拒绝重启。请先清除运行记录。"));
    if (auto inst = instance(project_id); inst && inst->is_active())
        if (auto ok = stop(project_id); !ok) return fail(ok.error());
    return start(project_id, config_id, spring_profile);
}

// Removes the run from memory first and its record second. The project stays reserved in starting_
// in between, because the delete runs without either lock.
Result<model::RunSnapshot> Engine::forget(std::string_view project_id) {
    if (auto p = ensure_project(project_id); !p) return fail(p.error());
    {
        // Both locks are needed together, starting_mu_ first; code that nests them must keep this
        // order to avoid a deadlock.
        std::lock_guard s_hold(starting_mu_);
        std::lock_guard i_hold(instances_mu_);
        if (starting_.contains(project_id)) return fail(Error::invalid(std::string(still_running_text)));
        if (auto it = instances_.find(project_id); it != instances_.end()) {
            if (it->second->is_active()) return fail(Error::invalid(std::string(still_running_text)));
            instances_.erase(it);  // the very instance checked: both locks are still held
        }
        // Reserved like a start, so no start writes a record before the DELETE.
        starting_.emplace(project_id);
    }
    auto ok = store_.with([&](store::Store& s) { return s.delete_instance(project_id); });
    {
        std::lock_guard s_hold(starting_mu_);
        // Released before the result is looked at, since a reservation left behind by a failed
        // delete would block every later start and forget.
        starting_.erase(std::string(project_id));
    }
    if (!ok) return fail(ok.error());
    return idle_snapshot(project_id);
}

Result<model::LogBatch> Engine::logs(std::string_view project_id, uint64_t after, uint64_t limit,
                                     std::optional<std::string_view> grep, std::optional<std::string_view> level) {
    if (auto p = ensure_project(project_id); !p) return fail(p.error());
    auto inst = instance(project_id);
    // Without a run in memory there are no lines; the second value is true only for a caller that
    // asks from a nonzero position.
    if (!inst) return model::LogBatch{{}, after != 0, 0};
    return inst->query_logs(after, limit, grep, level);
}

// Answers one text for each project that could not be started; a failure does not keep the
// following projects from their turn.
std::vector<std::string> Engine::start_autostart_projects() {
    std::vector<std::string> problems;
    auto projects = store_.with([](store::Store& s) { return s.list_projects(); });
    if (!projects) return {projects.error().display()};
    for (const auto& p : *projects) {
        if (!p.autostart) continue;
        if (auto inst = instance(p.id)) {
            // Tested before the general check because an unknown run also blocks a start, and
            // would otherwise be skipped without telling the user.
            if (inst->status() == RunStatus::Unknown) {
                problems.push_back(p.name + "：已有一条无法确认归属的运行记录，已跳过开机自启");
                continue;
            }
            if (inst->blocks_start()) continue;
        }
        if (auto r = start(p.id, std::nullopt, std::nullopt); !r) problems.push_back(p.name + "：" + r.error().display());
    }
    return problems;
}

// Works in rounds, since a start under way during one sweep may add a run only after it. It ends
// when nothing is active or pending, or at the deadline.
void Engine::shutdown() {
    closing_.store(true, std::memory_order_release);
    auto deadline = std::chrono::steady_clock::now() + options_.shutdown_deadline;
    for (;;) {
        std::vector<std::shared_ptr<Instance>> all;
        {
            std::lock_guard hold(instances_mu_);
            // Copied so that the lock is not held during the stops, which can take long.
            for (const auto& [id, inst] : instances_) all.push_back(inst);
        }
        // A failed stop must not keep the others from being stopped; a run that is still active is
        // tried again in the next round.
        for (const auto& inst : all) (void)stop_instance(inst);
        cancel_running_scripts();

        bool pending;
        {
            std::lock_guard hold(starting_mu_);
            // Pending starts are read before active runs, so a start that registers its run and
            // leaves the set between the two reads is still seen as active.
            pending = !starting_.empty();
        }
        if (!pending) {
            std::lock_guard hold(exec_starting_mu_);
            pending = !exec_starting_.empty();
        }
        bool active = false;
        {
            std::lock_guard hold(instances_mu_);
            for (const auto& [id, inst] : instances_)
                if (inst->is_active()) {
                    active = true;
                    break;
                }
        }
        if (!active) active = any_script_running();
        if (!active && !pending) return;
        // Looked at only between rounds: at least one full sweep is made, and a stop in progress
        // is not cut short.
        if (std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}

}  // namespace quorvane_core::engine
