// The runs of the projects: starting (checks, planning, tool checks, spawn
// and hand-over to the run's threads), what those threads do with output,
// exit and readiness, stopping, status, forgetting and taking over the runs
// an earlier start left.

#include "engine/runs.hpp"

#include <thread>

#include "engine/tool_check.hpp"
#include "engine/texts.hpp"
#include "launch/launch_plan.hpp"
#include "model/rules.hpp"
#include "model/time.hpp"
#include "paths/paths.hpp"
#include "process/http_probe.hpp"
#include "process/thread.hpp"
#include "text/text.hpp"

namespace quorvane_core::engine {

using model::OutputClass;
using model::RunStatus;

namespace {

constexpr std::string_view gone_text = "进程已不存在";
constexpr std::string_view still_running_text = "项目仍在运行，请先停止";
constexpr std::string_view unproven_stop_text = "进程号已失效或被系统复用，已拒绝停止。可以清除这条记录。";

}  // namespace

// The rows are read in one locked call and reconciled after it has returned, since reconcile takes
// the store lock itself. The first row that fails ends the loop and leaves the later ones as they
// were.
Status Runs::adopt_stored() {
    auto rows = ctx_->store.with([](store::Store& s) { return s.live_instances(); });
    if (!rows) return fail(rows.error());
    for (const auto& row : *rows)
        if (auto ok = reconcile(row); !ok) return ok;
    return {};
}

// A stored pid alone proves nothing, because the system reuses pids. There are three outcomes: no
// process closes the record without creating a run; a process with the recorded start marker is
// adopted; a process whose marker differs or is missing is kept in memory as Unknown, so that it
// blocks a start until the record is cleared.
Status Runs::reconcile(const model::InstanceRow& row) {
    uint32_t pid = row.pid.value_or(0);
    if (pid == 0 || !ctx_->procs->running(pid)) {
        model::InstanceRow r = row;
        // A run that never got past starting ends as StartFailed, any other as Stopped: Starting
        // becomes StartFailed, Running and Stopping become Stopped.
        r.status = row.status == RunStatus::Starting || row.status == RunStatus::StartFailed ? RunStatus::StartFailed
                                                                                            : RunStatus::Stopped;
        // An error the run recorded itself is kept. Only an empty message or the adoption notice
        // is replaced, as that notice would be false for a process that is gone.
        if (r.error_message.empty() || r.error_message == adopted_notice) r.error_message = std::string(gone_text);
        if (r.stopped_at.empty()) r.stopped_at = model::now_rfc3339();
        return ctx_->store.with([&](store::Store& s) { return s.upsert_instance(r); });
    }
    std::string current = ctx_->procs->marker(pid);
    // Both markers must be non-empty, otherwise two unreadable ones would compare equal and pass
    // as proof.
    if (!row.os_start.empty() && !current.empty() && current == row.os_start) {
        // A Starting record becomes Running here, because the readiness watch (on_output and
        // poll_http) is only wired up in start(). StartFailed and Stopping are kept.
        RunStatus status = row.status == RunStatus::StartFailed || row.status == RunStatus::Stopping
                               ? row.status
                               : RunStatus::Running;
        auto inst = Instance::adopted(row, status, adopted_notice, ctx_->open_log(row.project_id, row.instance_id),
                                      ctx_->procs);
        if (auto ok = persist(*inst); !ok) return ok;
        std::lock_guard hold(instances_mu_);
        instances_[row.project_id] = std::move(inst);
        return {};
    }
    auto inst = Instance::adopted(row, RunStatus::Unknown, {}, ctx_->open_log(row.project_id, row.instance_id),
                                  ctx_->procs);
    inst->mark_unknown(std::string(reused_pid_text));
    inst->append("system", reused_pid_text);
    if (auto ok = persist(*inst); !ok) return ok;
    std::lock_guard hold(instances_mu_);
    instances_[row.project_id] = std::move(inst);
    return {};
}

Status Runs::persist(const Instance& inst) {
    // Looked at under the store lock, and the record dropped before its
    // DELETE takes that lock: the exit a run's thread reports after the run
    // was forgotten never writes the deleted record back.
    return ctx_->store.with([&](store::Store& s) -> Status {
        if (inst.record_dropped()) return {};
        return s.upsert_instance(inst.row());
    });
}

// The caller gets its own shared pointer, so the run stays alive even if forget takes it out of
// the map meanwhile. Its state can change as soon as this returns, so callers ask the run again
// before acting on it.
std::shared_ptr<Instance> Runs::instance(std::string_view project_id) const {
    std::lock_guard hold(instances_mu_);
    auto it = instances_.find(project_id);
    return it == instances_.end() ? nullptr : it->second;
}

// Up to the spawn a failure simply returns; after it, each early return must abandon the child
// first. The child's callbacks are attached last, once the record is written and the run is in the
// map, so that output and exit find both in place.
Result<model::RunSnapshot> Runs::start(std::string_view project_id, std::optional<std::string_view> config_id,
                                       std::optional<std::string_view> spring_profile) {
    if (ctx_->closing()) return fail(Context::closing_error());
    auto project = ctx_->ensure_project(project_id);
    if (!project) return fail(project.error());
    {
        // The checks and the reservation happen under both locks as one step. With a gap between
        // them, two simultaneous starts of one project could both pass and spawn two processes.
        std::lock_guard s_hold(starting_.mutex());
        std::lock_guard i_hold(instances_mu_);
        if (starting_.contains_locked(project_id)) return fail(Error::conflict(std::string(busy_text)));
        if (auto it = instances_.find(project_id); it != instances_.end()) {
            // Unknown has its own answer because waiting or stopping does not help there: the user
            // has to clear the record first.
            if (it->second->status() == RunStatus::Unknown)
                return fail(Error::invalid("已有一条无法确认归属的运行记录。请先清除记录。"));
            if (it->second->blocks_start()) return fail(Error::conflict(std::string(busy_text)));
        }
        starting_.insert_locked(std::string(project_id));
    }
    // None of the returns below erases the reserved id; that is left to the lifetime of this
    // guard, which spans the rest of the function.
    ReservedIds::Hold reserved(starting_, std::string(project_id));
    auto cfg = ctx_->pick_config(project_id, config_id);
    if (!cfg) return fail(cfg.error());
    // Applied before resolve_env and plan_launch, since both work from this configuration.
    if (spring_profile)
        if (auto ok = launch::override_spring_profile(*cfg, *spring_profile); !ok) return fail(ok.error());
    auto resolved = ctx_->resolve_env(*cfg);
    if (!resolved) return fail(resolved.error());
    std::vector<std::string> masks = std::move(resolved->masks);

    const std::string app_path = ctx_->env.app_path.value_or("");
    auto plan = launch::plan_launch(project->path, project->build_type, project->spring_boot, *cfg,
                                    std::move(resolved->env), app_path, ctx_->env.host);
    if (!plan) return fail(plan.error());

    if (project->build_type == model::BuildType::Node) {
        // A node_path made of blanks counts as not set, because it is trimmed before the test.
        if (auto ok = ensure_node(*plan, !text::trim(cfg->node_path).empty(), ctx_->env.app_path, &ctx_->tool_checks); !ok)
            return fail(ok.error());
    } else if (auto ok = check_java(*plan, ctx_->env.app_path, &ctx_->tool_checks); !ok) {
        return fail(ok.error());
    }
    // Asked a second time because the shutdown may have begun during the tool checks. This is the
    // last point at which giving up leaves no process behind.
    if (ctx_->closing()) return fail(Context::closing_error());

    auto spawned = ctx_->spawn_child(*plan);
    if (!spawned) return fail(spawned.error());
    std::shared_ptr<process::ChildRun> child = std::move(*spawned);
    const uint32_t pid = child->pid();

    // The marker is read before anybody reaps the child, so the pid is still its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string marker = ctx_->procs->marker(pid);

    auto fresh_id = new_id();
    if (!fresh_id) {
        // The process already exists but cannot become a run without an id, so it is given up
        // before the error is returned.
        child->abandon();
        return fail(fresh_id.error());
    }
    std::string instance_id = std::move(*fresh_id);
    auto log = ctx_->open_log(project_id, instance_id);
    auto inst = Instance::fresh(FreshRun{std::string(project_id), instance_id, cfg->id, pid, std::move(marker),
                                         model::now_rfc3339(), std::move(masks), child},
                                std::move(log), ctx_->procs);
    inst->append("system", "启动: " + plan->display);
    if (plan->node_note) inst->append("system", *plan->node_note);
    if (project->build_type == model::BuildType::Gradle && !text::trim(cfg->jvm_args).empty())
        inst->append("system", "Gradle 的 JVM 参数通过 JAVA_TOOL_OPTIONS 传给本次进程，并使用了 --no-daemon。");
    const auto ready = plan->ready;
    // This mode has no signal to wait for, so the run counts as running once spawned. Marking it
    // before persist makes the first stored record say so too.
    if (ready.kind == model::ReadyMode::Kind::Process) inst->mark_running();

    // A run without a record is not kept: adopt_stored finds runs only through their records, so a
    // later opening could not take this one over.
    if (auto ok = persist(*inst); !ok) {
        child->abandon();
        return fail(ok.error());
    }
    auto now = model::now_rfc3339();
    if (auto ok = ctx_->store.with([&](store::Store& s) { return s.touch_project(project_id, now); }); !ok) {
        child->abandon();
        return fail(ok.error());
    }
    {
        // The project is still reserved here, so no other start can have put a run in between. The
        // assignment replaces at most an earlier run that did not block this start.
        std::lock_guard hold(instances_mu_);
        instances_[std::string(project_id)] = inst;
    }
    ctx_->trim_logs(project_id, instance_id);

    // From here the run belongs to its threads; each holds this service and the run.
    std::shared_ptr<Runs> runs = shared_from_this();
    // The readiness kind, and the URL further down, are copied into the lambdas because `ready` is
    // a local that is gone when start() returns, while the callbacks go on.
    child->start(
        [runs, inst, kind = ready.kind](std::string_view stream, const logs::LineChunk& chunk) {
            runs->on_output(inst, stream, chunk, kind);
        },
        [runs, inst](std::optional<int32_t> code) { runs->on_exit(inst, code); });
    if (ready.kind == model::ReadyMode::Kind::Http)
        process::start_detached({}, [runs, inst, url = ready.url] { runs->poll_http(inst, url); });
    // Taken after the threads have begun, so it may already show a run that became ready or ended.
    return inst->snapshot();
}

void Runs::on_output(const std::shared_ptr<Instance>& inst, std::string_view stream, const logs::LineChunk& chunk,
                     model::ReadyMode::Kind ready) {
    // Only a starting run is moved by its output (mark_running and
    // mark_start_failed act on a starting run alone) and no run starts
    // again: past that its lines need no classifying.
    if (inst->status() != RunStatus::Starting) {
        inst->append_chunk(stream, chunk);
        return;
    }
    auto picked = inst->append_chunk(stream, chunk, model::output_markers, [](std::string_view raw) {
        return model::classify_output(raw) != OutputClass::None;
    });
    for (const auto& p : picked) {
        // The line itself decides; the message is the line as the log shows it.
        OutputClass cls = model::classify_output(p.raw);
        bool changed = false;
        // A failure line counts in each readiness mode, but a started line only with SpringLog. In
        // Http mode the probe decides, so a started line there leaves the run Starting.
        if (cls == OutputClass::StartFailure) changed = inst->mark_start_failed(p.text);
        else if (cls == OutputClass::Started && ready == model::ReadyMode::Kind::SpringLog) changed = inst->mark_running();
        // Written only on a change of state, so ordinary output costs no store access. A failed
        // write is dropped, as this callback has no caller to tell and the run in memory already
        // holds the new state.
        if (changed) (void)persist(*inst);
    }
}

void Runs::on_exit(const std::shared_ptr<Instance>& inst, std::optional<int32_t> code) {
    // The exit is recorded before its line is logged: whoever has seen the
    // line then also sees the ended run in its status.
    inst->on_process_exit(code);
    inst->append("system", exited_line(code));
    (void)persist(*inst);
}

// Runs on its own detached thread and needs no cancelling: an exit, a failure line or a stop moves
// the run out of Starting, and the loop sees that after at most the current probe and one
// interval.
void Runs::poll_http(const std::shared_ptr<Instance>& inst, const std::string& url) {
    bool told = false;
    while (inst->status() == model::RunStatus::Starting) {
        auto ready = ctx_->options.http_probe ? ctx_->options.http_probe(url) : process::http_probe(url);
        if (ready && *ready) {
            // The run may have ended or been stopped while the probe was out. mark_running then
            // changes nothing, and the record is not written again.
            if (inst->mark_running()) (void)persist(*inst);
            return;
        }
        // The probe's library could not be loaded: say so once in the run's
        // log, or the run would wait in "starting" without a word.
        if (!ready && !told) {
            inst->append("system", ready.error().display());
            told = true;
        }
        std::this_thread::sleep_for(ctx_->options.probe_interval);
    }
}

// Answers for a project with no run in memory. A project without a record is idle. A record is
// corrected only when it carries the adoption notice, since it may describe a process that has
// ended since; other records are shown as stored.
Result<model::RunSnapshot> Runs::stored_snapshot(std::string_view project_id) {
    auto row = ctx_->store.with([&](store::Store& s) { return s.instance(project_id); });
    if (!row) return fail(row.error());
    if (!*row) return idle_snapshot(project_id);
    model::InstanceRow r = std::move(**row);
    if (r.error_message == adopted_notice) {
        uint32_t pid = r.pid.value_or(0);
        // All three conditions are needed for the record to stand. A Running record whose pid is
        // gone becomes Stopped with the current time as its end, while one already Stopped only
        // loses the notice.
        bool live = running_like(r.status) && pid != 0 && ctx_->procs->running(pid);
        if (!live) {
            r.error_message.clear();
            RunStatus was = r.status;
            if (was == RunStatus::Starting) r.status = RunStatus::StartFailed;
            else if (was == RunStatus::Running || was == RunStatus::Stopping) r.status = RunStatus::Stopped;
            if (r.status != was && r.stopped_at.empty()) r.stopped_at = model::now_rfc3339();
            if (auto ok = ctx_->store.with([&](store::Store& s) { return s.upsert_instance(r); }); !ok)
                return fail(ok.error());
        }
    }
    return snapshot_from_row(r);
}

// Used when an adopted run's pid turns out to belong to another process. The run stays in the map
// as Unknown, so start, stop and restart refuse it until the record is cleared.
Status Runs::disown(Instance& inst) {
    inst.mark_unknown(std::string(reused_pid_text));
    inst.append("system", reused_pid_text);
    return persist(inst);
}

// The exit code is left empty because an adopted process is not a child of this one and cannot be
// waited for. The check at the top keeps a second caller from logging the end again.
Status Runs::finish_adopted_exit(Instance& inst) {
    if (!inst.is_active()) return {};
    inst.on_process_exit(std::nullopt);
    inst.append("system", exited_line(std::nullopt));
    return persist(inst);
}

// Success means the run has ended, including when it had ended before. A run started here is
// stopped through its child, whereas an adopted one must first prove by its marker that the pid is
// still its own, so that no foreign process is signalled.
Status Runs::stop_instance(const std::shared_ptr<Instance>& inst) {
    if (inst->status() == RunStatus::Unknown)
        return fail(Error::invalid("无法确认进程归属，已拒绝停止。可以清除这条记录，但不会结束该进程。"));
    if (inst->is_adopted && inst->is_active()) {
        uint32_t pid = inst->pid;
        if (pid == 0 || !ctx_->procs->running(pid)) return finish_adopted_exit(*inst);
        std::string current = ctx_->procs->marker(pid);
        if (current != inst->start_marker || current.empty()) {
            // Without a readable marker the process is not proven ours: a
            // vanished process is recorded as ended, anything else is refused.
            if (current.empty() && !ctx_->procs->running(pid)) return finish_adopted_exit(*inst);
            if (auto ok = disown(*inst); !ok) return ok;
            return fail(Error::invalid(std::string(unproven_stop_text)));
        }
    }
    if (!inst->is_active()) return {};
    inst->append("system", "正在停止本次启动的进程");
    // Set before the first signal, so that an exit reported by the waiter during the stop meets a
    // run already marked as stopping.
    inst->begin_stopping();
    // A record that cannot be written (a full disk, most often filled by the
    // very run to be stopped) must not keep the run alive: the group is
    // stopped all the same, and the next opening repairs a record whose
    // process is gone. The run in memory is the truth for this start.
    (void)persist(*inst);
    if (inst->pid != 0) {
        // Liveness and signals go through the run rather than the bare pid, and both lambdas hold
        // it, so it outlives the wait even if it leaves the map.
        process::StopTarget t{inst->pid, [inst] { return inst->leader_alive(); },
                              [inst](int sig) { inst->signal_group(sig); }};
        process::stop_group(t, *ctx_->procs, ctx_->options.stop_timing);
    }
    // For a run started here the waiter may have recorded the end during the wait, and then this
    // is skipped. An adopted run gets no waiter from start(), so its end is recorded here.
    if (inst->status() == RunStatus::Stopping) {
        inst->mark_stopped(std::nullopt);
        inst->append("system", "已停止");
    }
    (void)persist(*inst);
    return {};
}

// The project is checked first, so an unknown id gives an error instead of an idle snapshot. A
// project without a run in memory is no error: its stored state is the answer.
Result<model::RunSnapshot> Runs::stop(std::string_view project_id) {
    if (auto p = ctx_->ensure_project(project_id); !p) return fail(p.error());
    auto inst = instance(project_id);
    if (!inst) return stored_snapshot(project_id);
    if (auto ok = stop_instance(inst); !ok) return fail(ok.error());
    return inst->snapshot();
}

Result<model::RunSnapshot> Runs::status(std::string_view project_id) {
    if (auto p = ctx_->ensure_project(project_id); !p) return fail(p.error());
    return status_of_known(project_id);
}

Result<model::RunSnapshot> Runs::status_of_known(std::string_view project_id) {
    return status_of_listed(project_id, nullptr);
}

// Asking for the status can also change it. No exit callback is attached to an adopted run, so its
// end or a reused pid is noticed here, then logged and persisted before the snapshot is taken.
Result<model::RunSnapshot> Runs::status_of_listed(std::string_view project_id,
                                                  const std::optional<model::InstanceRow>* stored) {
    auto inst = instance(project_id);
    if (!inst) {
        // A record that may need writing back (that of a run adopted at
        // start-up) is read afresh, as one that was not read at all.
        if (!stored || (*stored && (*stored)->error_message == adopted_notice)) return stored_snapshot(project_id);
        // A non-null pointer to an empty optional means the record was looked for and does not
        // exist, unlike a null pointer, which sends the call to the store above.
        if (!*stored) return idle_snapshot(project_id);
        return snapshot_from_row(**stored);
    }
    if (inst->is_adopted && inst->status() != RunStatus::Unknown && inst->is_active()) {
        uint32_t pid = inst->pid;
        if (pid != 0 && ctx_->procs->running(pid)) {
            std::string current = ctx_->procs->marker(pid);
            // An unreadable marker changes nothing here, as a later query may read it.
            // stop_instance is stricter and refuses in that case, because it is about to send
            // signals.
            if (!current.empty() && current != inst->start_marker)
                if (auto ok = disown(*inst); !ok) return fail(ok.error());
        } else if (inst->is_active()) {
            // Reached only if the run is still active on a second look, since another thread may
            // have recorded its end after the first one.
            inst->on_process_exit(std::nullopt);
            inst->append("system", exited_line(std::nullopt));
            if (auto ok = persist(*inst); !ok) return fail(ok.error());
        }
    }
    return inst->snapshot();
}

// The status comes first because it refreshes an adopted run: one whose process has vanished is
// recorded as ended and needs no stop. Nothing is reserved between stop and start, so if another
// start gets in between, the start below answers that the project is busy.
Result<model::RunSnapshot> Runs::restart(std::string_view project_id, std::optional<std::string_view> config_id,
                                         std::optional<std::string_view> spring_profile) {
    auto st = status(project_id);
    if (!st) return fail(st.error());
    if (st->status == RunStatus::Unknown)
        return fail(Error::invalid("无法确认已有进程归属，已拒绝重启。请先清除运行记录。"));
    if (auto inst = instance(project_id); inst && inst->is_active())
        if (auto ok = stop(project_id); !ok) return fail(ok.error());
    return start(project_id, config_id, spring_profile);
}

Result<model::RunSnapshot> Runs::forget(std::string_view project_id) {
    if (auto p = ctx_->ensure_project(project_id); !p) return fail(p.error());
    {
        std::lock_guard s_hold(starting_.mutex());
        std::lock_guard i_hold(instances_mu_);
        if (starting_.contains_locked(project_id)) return fail(Error::invalid(std::string(still_running_text)));
        if (auto it = instances_.find(project_id); it != instances_.end()) {
            if (it->second->is_active()) return fail(Error::invalid(std::string(still_running_text)));
            // Done before the DELETE below, so that a late persist from the run's threads finds
            // the mark and writes nothing.
            it->second->drop_record();
            instances_.erase(it);  // the very instance checked: both locks are still held
        }
        // Reserved like a start, so no start writes a record before the DELETE.
        starting_.insert_locked(std::string(project_id));
    }
    auto ok = ctx_->store.with([&](store::Store& s) { return s.delete_instance(project_id); });
    // Released before the result is looked at, otherwise a failed DELETE would leave the project
    // reserved and block later starts.
    starting_.erase(project_id);
    if (!ok) return fail(ok.error());
    return idle_snapshot(project_id);
}

Result<model::LogBatch> Runs::logs(std::string_view project_id, uint64_t after, uint64_t limit,
                                   std::optional<std::string_view> grep, std::optional<std::string_view> level) {
    if (auto p = ctx_->ensure_project(project_id); !p) return fail(p.error());
    auto inst = instance(project_id);
    // Without a run in memory the batch has no lines, and its second field is true only if the
    // caller came with a position: `after` 0 gives false, 57 gives true.
    if (!inst) return model::LogBatch{{}, after != 0, 0};
    return inst->query_logs(after, limit, grep, level);
}

// One project's failure does not keep the others from starting; it becomes a line in the returned
// list. Only a failure to read the project list ends the call at once.
std::vector<std::string> Runs::start_autostart_projects() {
    std::vector<std::string> problems;
    auto projects = ctx_->store.with([](store::Store& s) { return s.list_projects(); });
    if (!projects) return {projects.error().display()};
    for (const auto& p : *projects) {
        if (!p.autostart) continue;
        if (auto inst = instance(p.id)) {
            if (inst->status() == RunStatus::Unknown) {
                problems.push_back(p.name + "：已有一条无法确认归属的运行记录，已跳过开机自启");
                continue;
            }
            // A run that is already up is the wanted result, so it is skipped without being
            // reported.
            if (inst->blocks_start()) continue;
        }
        if (auto r = start(p.id, std::nullopt, std::nullopt); !r) problems.push_back(p.name + "：" + r.error().display());
    }
    return problems;
}

// Only an active run in memory counts, so the configuration of an ended run is not in use.
bool Runs::config_in_use(std::string_view project_id, std::string_view config_id) const {
    auto inst = instance(project_id);
    return inst && inst->is_active() && inst->config_id == config_id;
}

Status Runs::reserve_for_removal(std::string_view project_id, std::string_view checked_instance) {
    std::lock_guard s_hold(starting_.mutex());
    std::lock_guard i_hold(instances_mu_);
    if (starting_.contains_locked(project_id)) return fail(Error::conflict(std::string(busy_text)));
    if (auto it = instances_.find(project_id); it != instances_.end()) {
        // Comparing ids catches a run that came after the caller's check: if the caller saw none
        // and passes an empty id, even an ended run found here is a conflict. When the map holds
        // no run, the id is not compared.
        if (it->second->is_active() || it->second->instance_id != checked_instance)
            return fail(Error::conflict(std::string(busy_text)));
        it->second->drop_record();
        instances_.erase(it);
    }
    starting_.insert_locked(std::string(project_id));
    return {};
}

// The pointers are copied so that instances_mu_ is free during the stop waits. Runs added after
// the copy are not covered; starting_any and any_active let the caller see them.
void Runs::stop_all(const std::function<void()>& progress) {
    std::vector<std::shared_ptr<Instance>> all;
    {
        std::lock_guard hold(instances_mu_);
        for (const auto& [id, inst] : instances_) all.push_back(inst);
    }
    for (const auto& inst : all) {
        // Read before the stop, because afterwards the run no longer shows whether there was
        // anything to stop.
        const bool was_active = inst->is_active();
        (void)stop_instance(inst);
        if (was_active && progress) progress();
    }
}

bool Runs::any_active() const {
    std::lock_guard hold(instances_mu_);
    for (const auto& [id, inst] : instances_)
        if (inst->is_active()) return true;
    return false;
}

}  // namespace quorvane_core::engine
