// Removing a project: its run stopped, its script action cancelled, its rows,
// keyring items and run logs deleted, in an order that never loses a secret
// of a project that still exists.

#include <system_error>

#include "engine/engine.hpp"
#include "paths/paths.hpp"

namespace quorvane_core::engine {

namespace {

constexpr std::string_view busy_text = "该项目已在启动、运行或停止中";

}  // namespace

Status Engine::remove_project(std::string_view project_id) {
    if (auto p = ensure_project(project_id); !p) return fail(p.error());

    std::string checked_instance;  // empty: the project had no instance
    if (auto inst = instance(project_id)) {
        if (inst->status() == model::RunStatus::Unknown)
            return fail(Error::invalid("有一条无法确认归属的运行记录。请先清除记录，再移除项目。"));
        if (inst->is_active())
            if (auto stopped = stop(project_id); !stopped) return fail(stopped.error());
        checked_instance = inst->instance_id;
    }

    auto configs = store_.with([&](store::Store& s) { return s.list_configs(project_id); });
    if (!configs) return fail(configs.error());

    bool has_action;
    {
        std::lock_guard hold(actions_mu_);
        has_action = actions_.contains(project_id);
    }
    // Answers "没有正在执行的动作" for a finished action, which is fine here.
    if (has_action) (void)cancel_script(project_id);

    // A start from the other front end may have slipped in since the stop.
    // Refuse then, and otherwise keep the id in `starting` so that no start
    // can begin before the row is gone.
    {
        std::lock_guard s_hold(starting_mu_);
        std::lock_guard i_hold(instances_mu_);
        if (starting_.contains(project_id)) return fail(Error::conflict(std::string(busy_text)));
        if (auto it = instances_.find(project_id); it != instances_.end()) {
            if (it->second->is_active() || it->second->instance_id != checked_instance)
                return fail(Error::conflict(std::string(busy_text)));
            instances_.erase(it);
        }
        starting_.emplace(project_id);
    }
    {
        std::lock_guard hold(actions_mu_);
        if (auto it = actions_.find(project_id); it != actions_.end()) actions_.erase(it);
    }
    auto deleted = store_.with([&](store::Store& s) { return s.delete_project(project_id); });
    {
        std::lock_guard hold(starting_mu_);
        starting_.erase(std::string(project_id));
    }
    if (!deleted) return fail(deleted.error());

    // Only now that the rows are gone: a failed DELETE must not cost secrets
    // of configurations that still exist.
    for (const auto& c : *configs) delete_secret_values(c);
    if (paths::safe_id(project_id)) {
        std::error_code ec;
        fs::remove_all(logs_dir_ / std::string(project_id), ec);
    }
    return {};
}

}  // namespace quorvane_core::engine
