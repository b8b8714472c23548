#pragma once
// Projects: the folders the user works with. Adding (detection, imported or
// initial run configurations), removing (run stopped, action cancelled, rows,
// keyring items and logs deleted), listing with each project's run, and the
// look-ups of one project. No lock of its own: a removal reserves the project
// in Runs, so no start can begin while its rows go.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/context.hpp"
#include "engine/run_configs.hpp"
#include "engine/runs.hpp"
#include "engine/script_actions.hpp"
#include "engine/view_cache.hpp"

namespace quorvane_core::engine {

class Projects {
public:
    Projects(std::shared_ptr<Context> ctx, std::shared_ptr<Runs> runs, std::shared_ptr<ScriptActions> actions,
             std::shared_ptr<RunConfigs> configs)
        : ctx_(std::move(ctx)), runs_(std::move(runs)), actions_(std::move(actions)), configs_(std::move(configs)) {}

    Result<model::ProjectView> add_project(std::string_view folder);
    Status remove_project(std::string_view project_id);
    // Most recently used first, then by name; built on every call, a Node
    // project's scripts reused while its package.json and folder are unchanged.
    Result<std::vector<model::ProjectView>> list_projects();
    Status touch_project(std::string_view project_id);
    Result<model::ProjectView> set_project_autostart(std::string_view project_id, bool enabled);
    Status reveal_project(std::string_view project_id);
    Status reveal_log(std::string_view project_id);
    Result<model::PackageVersion> package_version(std::string_view project_id);
    Result<std::vector<std::string>> list_spring_profiles(std::string_view project_id);

private:
    Result<model::ProjectView> view_of(const model::Project& project);
    // With the project's run record as the list read it (null: not read).
    Result<model::ProjectView> view_of(model::Project project, const std::optional<model::InstanceRow>* stored);

    const std::shared_ptr<Context> ctx_;
    const std::shared_ptr<Runs> runs_;
    const std::shared_ptr<ScriptActions> actions_;
    const std::shared_ptr<RunConfigs> configs_;
    NodeViewCache node_views_;
};

}  // namespace quorvane_core::engine
