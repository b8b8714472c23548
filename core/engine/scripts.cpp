// Package-script actions: one-off runs of a Node project's package scripts,
// each with its own buffer, beside the project's own run.

#include <algorithm>
#include <csignal>
#include <unistd.h>

#include "detect/package_json.hpp"
#include "engine/engine.hpp"
#include "engine/script_action.hpp"
#include "engine/tool_check.hpp"
#include "launch/launch_plan.hpp"
#include "model/time.hpp"
#include "platform/fd.hpp"
#include "platform/spawn.hpp"
#include "process/reader.hpp"
#include "process/waiter.hpp"
#include "text/text.hpp"
#include "version/version.hpp"

namespace quorvane_core::engine {

namespace {

// Holds the state and log buffer of a single script run, and the engine operations that start,
// read and cancel such runs. Engine::exec_script validates and marks the project as starting, then
// exec_inner spawns the child and hands its output and exit to a shared ScriptAction. Output goes
// through append_lines under buf_mu_, while the end goes through on_action_exit and record_end,
// the latter under state_mu_. Readers get copies taken under those locks. The actions_ map keeps
// one action per project, so a new run replaces the finished one.
constexpr std::string_view action_closing_text = "应用正在退出";
constexpr std::string_view action_busy_text = "已有动作在执行";
constexpr std::string_view action_none_text = "没有正在执行的动作";
constexpr std::string_view action_cancelled_text = "已取消";

}  // namespace

// ---- ScriptAction ----

void ScriptAction::append(std::string_view stream, std::string_view text) {
    // Masks are handed over with each push, so system lines get the same hiding of secret values
    // as the script's output.
    std::lock_guard hold(buf_mu_);
    logs_.push(stream, text, masks);
}

void ScriptAction::append_lines(std::string_view stream, std::span<std::string> lines) {
    // One lock and one timestamp serve the whole batch: its lines stay together in the buffer and
    // share a time, even when another thread appends a system line.
    std::lock_guard hold(buf_mu_);
    const std::string& ts = logs_.now();
    for (auto& l : lines) logs_.push(stream, l, masks, ts);
}

model::ScriptRun ScriptAction::snapshot() const {
    // The live fields are copied under a single lock, so a snapshot cannot show a finished run
    // without its finish time.
    std::lock_guard hold(state_mu_);
    return model::ScriptRun{project_id,        script,           live_.running,   live_.cancelling, started_at,
                            live_.finished_at, live_.exit_code, live_.error_message};
}

logs::LogBuffer::Page ScriptAction::query(uint64_t after, uint64_t limit, std::optional<std::string_view> grep,
                                          std::optional<std::string_view> level, uint64_t& last_seq) const {
    // The last sequence number and the page are read under one lock, so no line can slip in
    // between them. last_seq is the newest in the buffer, not the last line that matched the
    // filters.
    std::lock_guard hold(buf_mu_);
    last_seq = logs_.last_seq();
    return logs_.query(after, limit, grep, level);
}

bool ScriptAction::running() const {
    std::lock_guard hold(state_mu_);
    return live_.running;
}

bool ScriptAction::cancelling() const {
    std::lock_guard hold(state_mu_);
    return live_.cancelling;
}

bool ScriptAction::begin_cancel() {
    // Test and set share one lock with record_end, so a cancel either lands before the end is
    // recorded or is refused. A repeated call during the same run succeeds again.
    std::lock_guard hold(state_mu_);
    if (!live_.running) return false;
    live_.cancelling = true;
    return true;
}

void ScriptAction::record_end(std::optional<int32_t> code) {
    std::lock_guard hold(state_mu_);
    // The first recorded end stands; a later call changes neither the code nor the time.
    if (!live_.running) return;
    live_.running = false;
    live_.exit_code = code;
    live_.finished_at = model::now_rfc3339();
    // A cancel outranks the exit code in the message: code 143 after a cancel gives the cancelled
    // text, with 143 still in exit_code. Without a cancel, code 2 gives "退出码 2", while code 0 or
    // no code leaves the message unset.
    if (live_.cancelling) live_.error_message = std::string(action_cancelled_text);
    else if (code && *code != 0) live_.error_message = "退出码 " + std::to_string(*code);
}

void on_action_exit(ScriptAction& action, std::optional<int32_t> code) {
    // The closing line goes in before `running` turns false, so a client that
    // sees the end also finds the line.
    if (action.cancelling()) action.append("system", action_cancelled_text);
    else if (code) action.append("system", "进程已退出，退出码 " + std::to_string(*code));
    else action.append("system", "进程已退出");
    action.record_end(code);
}

// Writes the version into the folder and turns the labels of what was changed into one log line.
// Parsing comes first, so a malformed version fails before version::apply runs.
Result<std::optional<std::string>> package_version_note(const fs::path& folder, std::string_view version) {
    auto parsed = version::parse_version(version);
    if (!parsed) return fail(parsed.error());
    auto labels = version::apply(folder, *parsed);
    if (!labels) return fail(labels.error());
    // With no labels there is nothing to report: the result is a success without a note, which
    // callers must tell apart from an error.
    if (labels->empty()) return std::optional<std::string>{};
    std::string joined;
    // The separator goes in front of every label but the first: labels A and B with version 1.2.0
    // end as "版本已设为 1.2.0：A、B".
    for (const auto& l : *labels) {
        if (!joined.empty()) joined += "、";
        joined += l;
    }
    return std::optional<std::string>("版本已设为 " + *parsed + "：" + joined);
}

// ---- Engine ----

Result<model::ScriptRun> Engine::exec_script(std::string_view project_id, std::optional<std::string_view> config_id,
                                             std::string_view script, std::optional<std::string_view> version) {
    if (closing()) return fail(Error::invalid(std::string(action_closing_text)));
    auto project = ensure_project(project_id);
    if (!project) return fail(project.error());
    if (project->build_type != model::BuildType::Node) return fail(Error::invalid("只有 Node 项目可以执行脚本"));
    // The checks below, the plan and the later lookup in package.json use the trimmed name, so
    // blanks around it do not matter.
    std::string_view name = text::trim(script);
    if (name.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos)
        return fail(Error::invalid(std::string("脚本") + "不能包含换行"));
    if (name.empty()) return fail(Error::invalid("请指定 package.json 中的脚本"));
    if (text::char_count(name) > 200) return fail(Error::invalid("脚本名过长"));
    {
        // exec_starting_mu_ is taken before actions_mu_; keep that order wherever both are needed.
        // Holding the first across check and insert makes the reservation atomic.
        std::lock_guard e_hold(exec_starting_mu_);
        if (exec_starting_.contains(project_id)) return fail(Error::conflict(std::string(action_busy_text)));
        {
            std::lock_guard a_hold(actions_mu_);
            if (auto it = actions_.find(project_id); it != actions_.end() && it->second->running())
                return fail(Error::conflict(std::string(action_busy_text)));
        }
        exec_starting_.emplace(project_id);
    }
    // Clears the starting mark on whichever return is taken. It is declared after the block above
    // has released exec_starting_mu_, which its destructor locks again. After a successful start
    // the action is already in actions_, so the running check takes over without a gap.
    struct Unmark {
        Engine* e;
        std::string id;
        ~Unmark() {
            std::lock_guard hold(e->exec_starting_mu_);
            e->exec_starting_.erase(id);
        }
    } unmark{this, std::string(project_id)};

    auto self = handle();
    if (!self) return fail(self.error());
    return exec_inner(*self, *project, config_id, name, version);
}

Result<model::ScriptRun> Engine::exec_inner(const std::shared_ptr<Engine>& self, const model::Project& project,
                                            std::optional<std::string_view> config_id, std::string_view script,
                                            std::optional<std::string_view> version) {
    (void)self;  // keeps the engine alive for the set-up; the threads hold only the action
    auto cfg = pick_config(project.id, config_id);
    if (!cfg) return fail(cfg.error());
    auto resolved = resolve_env(*cfg);
    if (!resolved) return fail(resolved.error());
    // The environment moves on into the plan, while the masks are set aside for the action's log
    // buffer.
    std::vector<std::string> masks = std::move(resolved->masks);
    const std::string app_path = env_.app_path.value_or("");
    auto plan = launch::plan_node_script(project.path, *cfg, script, std::move(resolved->env), app_path, env_.host);
    if (!plan) return fail(plan.error());

    if (version) {
        if (auto parsed = version::parse_version(*version); !parsed) return fail(parsed.error());
        auto bodies = detect::package_script_bodies(project.path);
        if (!bodies) return fail(bodies.error());
        // The lookup needs the entry itself, not just its presence: is_package_script judges by
        // the script's command as well as its name.
        auto it = std::find_if(bodies->begin(), bodies->end(), [&](const auto& e) { return e.name == script; });
        if (it == bodies->end())
            return fail(Error::invalid("脚本 " + std::string(script) + " 不在 package.json 的 scripts 中"));
        if (!version::is_package_script(it->name, it->command))
            return fail(Error::invalid("只有打包命令可以在执行前设置版本"));
    }
    if (auto ok = ensure_node(*plan, !text::trim(cfg->node_path).empty(), env_.app_path); !ok)
        return fail(ok.error());
    // Checked again since the tool check may have outlasted the start of a shutdown; past this
    // point files may change and a process appears.
    if (closing()) return fail(Error::invalid(std::string(action_closing_text)));

    // The only step that changes files; nothing before it has.
    std::optional<std::string> note;
    if (version) {
        auto n = package_version_note(project.path, *version);
        if (!n) return fail(n.error());
        note = std::move(*n);
    }

    auto spawned = platform::spawn(piped_spawn_options(*plan));
    // The plan's program is passed along so that the error can be put in terms of what was to be
    // run.
    if (!spawned) return fail(map_spawn_error(spawned.error(), plan->program));
    auto child = process::ChildRun::own(std::move(*spawned), procs_, options_.stop_timing);
    if (!child) return fail(child.error());
    // Closing may have begun during the spawn. No action is published yet, so
    // cancel_running_scripts could not find this child; it has to be given up here.
    if (closing()) {
        (*child)->abandon();
        return fail(Error::invalid(std::string(action_closing_text)));
    }

    auto action = std::make_shared<ScriptAction>(project.id, std::string(script), model::now_rfc3339(),
                                                 std::move(masks), *child);
    if (note) action->append("system", *note);
    if (plan->node_note) action->append("system", *plan->node_note);
    action->append("system", "执行: " + plan->display);
    {
        // Published before the callbacks are attached, so even a script that ends at once is found
        // by script_run and script_logs.
        std::lock_guard hold(actions_mu_);
        actions_[project.id] = action;
    }
    auto now = model::now_rfc3339();
    (void)store_.with([&](store::Store& s) { return s.touch_project(project.id, now); });

    // The threads hold only the action.
    action->child->start(
        [action](std::string_view stream, std::span<std::string> lines) { action->append_lines(stream, lines); },
        [action](std::optional<int32_t> code) { on_action_exit(*action, code); });
    // A very short script may have ended already, so the returned snapshot need not say running.
    return action->snapshot();
}

Result<std::optional<model::ScriptRun>> Engine::script_run(std::string_view project_id) {
    if (auto p = ensure_project(project_id); !p) return fail(p.error());
    // The map lock is held while snapshot() takes the action's state lock. Code holding a state
    // lock must therefore not reach for actions_mu_.
    std::lock_guard hold(actions_mu_);
    auto it = actions_.find(project_id);
    if (it == actions_.end()) return std::optional<model::ScriptRun>{};
    return std::optional<model::ScriptRun>(it->second->snapshot());
}

Result<model::LogBatch> Engine::script_logs(std::string_view project_id, uint64_t after, uint64_t limit,
                                            std::optional<std::string_view> grep,
                                            std::optional<std::string_view> level) {
    if (auto p = ensure_project(project_id); !p) return fail(p.error());
    std::lock_guard hold(actions_mu_);
    model::LogBatch batch;
    auto it = actions_.find(project_id);
    if (it == actions_.end()) {
        // Without an action a non-zero position is stale, so the client is told to reset; a first
        // read at 0 just gets an empty batch.
        batch.reset = after != 0;
        return batch;
    }
    auto page = it->second->query(after, limit, grep, level, batch.last_seq);
    batch.lines = std::move(page.lines);
    batch.reset = page.reset;
    return batch;
}

Result<model::ScriptRun> Engine::cancel_script(std::string_view project_id) {
    if (auto p = ensure_project(project_id); !p) return fail(p.error());
    std::shared_ptr<ScriptAction> action;
    {
        std::lock_guard hold(actions_mu_);
        if (auto it = actions_.find(project_id); it != actions_.end()) action = it->second;
    }
    // No action, and an action that has already ended, give the same error. On success the
    // cancelling flag is set before stop(), so the exit that follows is recorded as a cancel.
    if (!action || !action->begin_cancel()) return fail(Error::invalid(std::string(action_none_text)));
    action->append("system", "正在取消");
    // A child whose end the waiter has seen is skipped: its pid may already be
    // reaped and handed to a stranger.
    action->child->stop();
    return action->snapshot();
}

void Engine::cancel_running_scripts() {
    // cancel_script takes actions_mu_ itself, so the ids are copied under the lock and used after
    // it is released. Actions already being cancelled are left out, and the rest are stopped one
    // after another.
    std::vector<std::string> ids;
    {
        std::lock_guard hold(actions_mu_);
        for (const auto& [id, a] : actions_)
            if (a->running() && !a->cancelling()) ids.push_back(id);
    }
    for (const auto& id : ids) (void)cancel_script(id);
}

bool Engine::any_script_running() {
    std::lock_guard hold(actions_mu_);
    for (const auto& [id, a] : actions_)
        if (a->running()) return true;
    return false;
}

}  // namespace quorvane_core::engine
