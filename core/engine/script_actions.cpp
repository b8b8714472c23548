// Package-script actions: checks, planning, the version bump, spawn and
// hand-over to the action's threads; reading, cancelling and the shutdown.

#include "engine/script_actions.hpp"

#include <algorithm>

#include "detect/package_json.hpp"
#include "engine/texts.hpp"
#include "engine/tool_check.hpp"
#include "launch/launch_plan.hpp"
#include "model/time.hpp"
#include "text/text.hpp"
#include "version/version.hpp"

namespace quorvane_core::engine {

namespace {

// Runs package scripts of Node projects, one at a time per project, and answers for the latest
// one. exec_script refuses bad input and busy projects, reserves the project id, and passes to
// exec_inner, which plans, checks, sets a version if asked, spawns the child and publishes the
// action in actions_. From then on the child's callbacks fill the action's buffer and record its
// end, while script_run, script_logs and cancel_script find it in the same map under actions_mu_.
// Closing is checked at the start and again just before files change.
constexpr std::string_view action_busy_text = "已有动作在执行";
constexpr std::string_view action_none_text = "没有正在执行的动作";

}  // namespace

Result<model::ScriptRun> ScriptActions::exec_script(std::string_view project_id,
                                                    std::optional<std::string_view> config_id, std::string_view script,
                                                    std::optional<std::string_view> version) {
    if (ctx_->closing()) return fail(Context::closing_error());
    auto project = ctx_->ensure_project(project_id);
    if (!project) return fail(project.error());
    if (project->build_type != model::BuildType::Node) return fail(Error::invalid("只有 Node 项目可以执行脚本"));
    std::string_view name = text::trim(script);
    // The explicit length 3 matters: built from the bare literal, the view would end at its
    // leading NUL and the search set would be empty.
    if (name.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos)
        return fail(Error::invalid(std::string("脚本") + "不能包含换行"));
    if (name.empty()) return fail(Error::invalid("请指定 package.json 中的脚本"));
    if (text::char_count(name) > 200) return fail(Error::invalid("脚本名过长"));
    {
        // Both checks and the insert happen under the reservation lock, so two calls for one
        // project cannot both pass. The reservation covers an action still being set up, the map
        // covers one already published.
        std::lock_guard e_hold(exec_starting_.mutex());
        if (exec_starting_.contains_locked(project_id))
            return fail(Error::conflict(std::string(action_busy_text)));
        {
            std::lock_guard a_hold(actions_mu_);
            if (auto it = actions_.find(project_id); it != actions_.end() && it->second->running())
                return fail(Error::conflict(std::string(action_busy_text)));
        }
        exec_starting_.insert_locked(std::string(project_id));
    }
    ReservedIds::Hold reserved(exec_starting_, std::string(project_id));
    return exec_inner(*project, config_id, name, version);
}

Result<model::ScriptRun> ScriptActions::exec_inner(const model::Project& project,
                                                   std::optional<std::string_view> config_id, std::string_view script,
                                                   std::optional<std::string_view> version) {
    auto cfg = ctx_->pick_config(project.id, config_id);
    if (!cfg) return fail(cfg.error());
    auto resolved = ctx_->resolve_env(*cfg);
    if (!resolved) return fail(resolved.error());
    std::vector<std::string> masks = std::move(resolved->masks);
    const std::string app_path = ctx_->env.app_path.value_or("");
    auto plan = launch::plan_node_script(project.path, *cfg, script, std::move(resolved->env), app_path, ctx_->env.host);
    if (!plan) return fail(plan.error());

    // Bad versions, unknown scripts and scripts that do not package are refused here, while the
    // project's files are still untouched.
    if (version) {
        if (auto parsed = version::parse_version(*version); !parsed) return fail(parsed.error());
        auto bodies = detect::package_script_bodies(project.path);
        if (!bodies) return fail(bodies.error());
        auto it = std::find_if(bodies->begin(), bodies->end(), [&](const auto& e) { return e.name == script; });
        if (it == bodies->end())
            return fail(Error::invalid("脚本 " + std::string(script) + " 不在 package.json 的 scripts 中"));
        if (!version::is_package_script(it->name, it->command))
            return fail(Error::invalid("只有打包命令可以在执行前设置版本"));
    }
    // The second argument tells whether the configuration names its own Node path; one of blanks
    // counts as none.
    if (auto ok = ensure_node(*plan, !text::trim(cfg->node_path).empty(), ctx_->env.app_path, &ctx_->tool_checks); !ok)
        return fail(ok.error());
    // The tool check may take a while, and a shutdown can begin meanwhile; this is the last exit
    // before the version is written.
    if (ctx_->closing()) return fail(Context::closing_error());

    // The only step that changes files; nothing before it has.
    std::optional<std::string> note;
    if (version) {
        // The note is kept aside because the action whose buffer will show it does not exist until
        // the child has been spawned.
        auto n = package_version_note(project.path, *version);
        if (!n) return fail(n.error());
        note = std::move(*n);
    }

    auto child = ctx_->spawn_child(*plan);
    if (!child) return fail(child.error());

    // The system lines go in before start() hooks up the output callback, so they stand ahead of
    // the script's own output.
    auto action = std::make_shared<ScriptAction>(project.id, std::string(script), model::now_rfc3339(),
                                                 std::move(masks), *child);
    if (note) action->append("system", *note);
    if (plan->node_note) action->append("system", *plan->node_note);
    action->append("system", "执行: " + plan->display);
    {
        // Replaces the project's previous action, which the busy check found finished. Publishing
        // before start() lets a reader or a cancel find the action as soon as output can arrive.
        std::lock_guard hold(actions_mu_);
        actions_[project.id] = action;
    }
    // The result is dropped on purpose: the child already exists, and a failed last-used stamp is
    // no reason to report the run as failed.
    auto now = model::now_rfc3339();
    (void)ctx_->store.with([&](store::Store& s) { return s.touch_project(project.id, now); });

    // The threads hold only the action.
    action->child->start(
        [action](std::string_view stream, std::span<std::string> lines) { action->append_lines(stream, lines); },
        [action](std::optional<int32_t> code) { on_action_exit(*action, code); });
    return action->snapshot();
}

Result<std::optional<model::ScriptRun>> ScriptActions::script_run(std::string_view project_id) {
    if (auto p = ctx_->ensure_project(project_id); !p) return fail(p.error());
    std::lock_guard hold(actions_mu_);
    auto it = actions_.find(project_id);
    if (it == actions_.end()) return std::optional<model::ScriptRun>{};
    return std::optional<model::ScriptRun>(it->second->snapshot());
}

Result<model::LogBatch> ScriptActions::script_logs(std::string_view project_id, uint64_t after, uint64_t limit,
                                                   std::optional<std::string_view> grep,
                                                   std::optional<std::string_view> level) {
    if (auto p = ctx_->ensure_project(project_id); !p) return fail(p.error());
    std::lock_guard hold(actions_mu_);
    model::LogBatch batch;
    auto it = actions_.find(project_id);
    if (it == actions_.end()) {
        // A reader still holding a position, say after = 40, is told to start over because there
        // is no buffer to continue; after = 0 gives an empty batch without a reset.
        batch.reset = after != 0;
        return batch;
    }
    auto page = it->second->query(after, limit, grep, level, batch.last_seq);
    batch.lines = std::move(page.lines);
    batch.reset = page.reset;
    return batch;
}

Result<model::ScriptRun> ScriptActions::cancel_script(std::string_view project_id) {
    if (auto p = ctx_->ensure_project(project_id); !p) return fail(p.error());
    // The pointer is copied out so that the map lock is free while stop() blocks. Shared ownership
    // keeps the action alive even if drop() removes it meanwhile.
    std::shared_ptr<ScriptAction> action;
    {
        std::lock_guard hold(actions_mu_);
        if (auto it = actions_.find(project_id); it != actions_.end()) action = it->second;
    }
    if (!action || !action->begin_cancel()) return fail(Error::invalid(std::string(action_none_text)));
    action->append("system", "正在取消");
    // A child whose end the waiter has seen is skipped: its pid may already be
    // reaped and handed to a stranger.
    action->child->stop();
    return action->snapshot();
}

void ScriptActions::cancel_running() {
    // Ids are gathered first because cancel_script locks actions_mu_ itself, and a std::mutex must
    // not be locked twice by one thread. An action that ends in between is refused by
    // begin_cancel, and that error is ignored.
    std::vector<std::string> ids;
    {
        std::lock_guard hold(actions_mu_);
        for (const auto& [id, a] : actions_)
            if (a->running() && !a->cancelling()) ids.push_back(id);
    }
    for (const auto& id : ids) (void)cancel_script(id);
}

bool ScriptActions::any_running() const {
    std::lock_guard hold(actions_mu_);
    for (const auto& [id, a] : actions_)
        if (a->running()) return true;
    return false;
}

// True for a finished action too, as entries stay in the map until replaced or dropped.
bool ScriptActions::has_action(std::string_view project_id) const {
    std::lock_guard hold(actions_mu_);
    return actions_.contains(project_id);
}

// Removes the map's reference and does not stop the child; callbacks that hold the action keep it
// alive.
void ScriptActions::drop(std::string_view project_id) {
    std::lock_guard hold(actions_mu_);
    if (auto it = actions_.find(project_id); it != actions_.end()) actions_.erase(it);
}

}  // namespace quorvane_core::engine
