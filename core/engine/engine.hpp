#pragma once
// The run engine: opens the store, builds the services and offers the
// operations the front ends call (the control server's binding, the desktop's
// named commands, the test host), each handed to the service that owns it.
//
// The services, each with its own locks (see their headers for the order):
//   Runs           runs.hpp            the run of each project
//   ScriptActions  script_actions.hpp  package-script actions
//   Projects       projects.hpp        adding, removing, listing projects
//   RunConfigs     run_configs.hpp     run configurations and their secrets
//   Groups         groups.hpp          groups and their actions
// They share one Context (context.hpp): the store, the secret store and the
// application's surroundings. A service only calls those listed before it,
// and a thread holds the service it serves, never the engine.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/context.hpp"
#include "error/error.hpp"
#include "model/records.hpp"
#include "secrets/secret_store.hpp"

namespace quorvane_core::engine {

class Runs;
class ScriptActions;
class Projects;
class RunConfigs;
class Groups;
namespace testing {
struct EngineProbe;
}

class Engine {
public:
    // Prepares the application data directory and opens "quorvane.db" in it.
    static Result<std::shared_ptr<Engine>> open(std::shared_ptr<secrets::SecretStore> secrets,
                                                EngineOptions options = {});
    // Opens the store at `db_path` and takes over the runs an earlier start left.
    static Result<std::shared_ptr<Engine>> open_at(const fs::path& db_path,
                                                   std::shared_ptr<secrets::SecretStore> secrets,
                                                   EngineOptions options = {});
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine();

    using Text = std::string_view;
    using OptText = std::optional<std::string_view>;

    // ---- Runs ----
    Result<model::RunSnapshot> start(Text project_id, OptText config_id, OptText spring_profile);
    Result<model::RunSnapshot> stop(Text project_id);
    Result<model::RunSnapshot> restart(Text project_id, OptText config_id, OptText spring_profile);
    Result<model::RunSnapshot> status(Text project_id);
    Result<model::RunSnapshot> forget(Text project_id);
    Result<model::LogBatch> logs(Text project_id, uint64_t after, uint64_t limit, OptText grep, OptText level);
    // The problems of the projects that could not be started, one line each.
    std::vector<std::string> start_autostart_projects();
    // Refuses new starts, stops every run and action, and waits for them up
    // to the shutdown deadline.
    void shutdown();
    // After shutdown, at exit: copies the write-ahead log into the database
    // and closes it, so "quorvane.db" alone is whole. Every later use of the
    // store fails with a Db error.
    void close_store();

    // ---- Package-script actions (at most one per project, the latest) ----
    Result<model::ScriptRun> exec_script(Text project_id, OptText config_id, Text script, OptText version);
    // None when the project has had no action.
    Result<std::optional<model::ScriptRun>> script_run(Text project_id);
    Result<model::LogBatch> script_logs(Text project_id, uint64_t after, uint64_t limit, OptText grep,
                                        OptText level);
    Result<model::ScriptRun> cancel_script(Text project_id);

    // ---- Projects ----
    Result<model::ProjectView> add_project(Text folder);
    Status remove_project(Text project_id);
    Result<std::vector<model::ProjectView>> list_projects();
    Status touch_project(Text project_id);
    Result<model::ProjectView> set_project_autostart(Text project_id, bool enabled);
    Status reveal_project(Text project_id);
    Status reveal_log(Text project_id);
    Result<model::PackageVersion> package_version(Text project_id);
    Result<std::vector<std::string>> list_spring_profiles(Text project_id);

    // ---- Run configurations (secret values only in the secret store) ----
    Result<std::vector<model::RunConfig>> list_configs(Text project_id);
    Result<model::RunConfig> save_config(model::RunConfig cfg);
    Result<model::RunConfig> duplicate_config(Text config_id);
    Status delete_config(Text config_id);

    // ---- Groups ----
    Result<std::vector<model::GroupView>> list_groups();
    Result<model::GroupView> group_view(Text group_id);
    Result<model::GroupView> create_group(Text name);
    Result<model::GroupView> rename_group(Text group_id, Text name);
    Status delete_group(Text group_id);
    Result<model::GroupView> add_group_member(Text group_id, Text project_id, OptText config_id);
    Result<model::GroupView> remove_group_member(Text group_id, Text project_id);
    Result<model::GroupView> reorder_group_members(Text group_id, const std::vector<std::string>& project_ids);
    Result<model::GroupView> set_group_member_config(Text group_id, Text project_id, OptText config_id);
    Result<model::GroupActionResult> start_group(Text group_id);
    Result<model::GroupActionResult> stop_group(Text group_id);
    Result<model::GroupActionResult> restart_group(Text group_id);

private:
    friend struct testing::EngineProbe;
    explicit Engine(std::shared_ptr<Context> ctx);

    const std::shared_ptr<Context> ctx_;
    const std::shared_ptr<Runs> runs_;
    const std::shared_ptr<ScriptActions> actions_;
    const std::shared_ptr<RunConfigs> configs_;
    const std::shared_ptr<Projects> projects_;
    const std::shared_ptr<Groups> groups_;
};

}  // namespace quorvane_core::engine
