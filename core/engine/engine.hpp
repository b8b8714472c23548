#pragma once
// The run engine: opens the store, builds the services and offers the
// operations the front ends call (the control server, the desktop's named
// commands, the test host) as model::DesktopOperations, each handed to the
// service that owns it.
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

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/context.hpp"
#include "error/error.hpp"
#include "model/operations.hpp"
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

class Engine final : public model::DesktopOperations {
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
    ~Engine() override;

    // ---- Runs ----
    Result<model::RunSnapshot> start(Text project_id, OptText config_id, OptText spring_profile) override;
    Result<model::RunSnapshot> stop(Text project_id) override;
    Result<model::RunSnapshot> restart(Text project_id, OptText config_id, OptText spring_profile) override;
    Result<model::RunSnapshot> status(Text project_id) override;
    Result<model::RunSnapshot> forget(Text project_id) override;
    // The query's `after` none and 0 read the same page: from the start.
    Result<model::LogBatch> logs(Text project_id, const model::LogQuery& query) override;
    // The problems of the projects that could not be started, one line each.
    std::vector<std::string> start_autostart_projects() override;
    // Refuses new starts, stops every run and action, and waits for them up
    // to the shutdown deadline.
    void shutdown() override;
    // `progress` after each active run stopped (see DesktopOperations).
    void shutdown_with_progress(const std::function<void()>& progress) override;
    // After shutdown, at exit: copies the write-ahead log into the database
    // and closes it, so "quorvane.db" alone is whole. Every later use of the
    // store fails with a Db error.
    void close_store() override;

    // ---- Package-script actions (at most one per project, the latest) ----
    Result<model::ScriptRun> exec_script(Text project_id, OptText config_id, Text script, OptText version) override;
    // None when the project has had no action.
    Result<std::optional<model::ScriptRun>> script_run(Text project_id) override;
    Result<model::LogBatch> script_logs(Text project_id, const model::LogQuery& query) override;
    Result<model::ScriptRun> cancel_script(Text project_id) override;

    // ---- Projects ----
    Result<model::ProjectView> add_project(Text folder) override;
    Status remove_project(Text project_id) override;
    Result<std::vector<model::ProjectView>> list_projects() override;
    Status touch_project(Text project_id) override;
    Result<model::ProjectView> set_project_autostart(Text project_id, bool enabled) override;
    Status reveal_project(Text project_id) override;
    Status reveal_log(Text project_id) override;
    Result<model::PackageVersion> package_version(Text project_id) override;
    Result<std::vector<std::string>> list_spring_profiles(Text project_id) override;

    // ---- Run configurations (secret values only in the secret store) ----
    Result<std::vector<model::RunConfig>> list_configs(Text project_id) override;
    Result<model::RunConfig> save_config(model::RunConfig cfg) override;
    Result<model::RunConfig> duplicate_config(Text config_id) override;
    Status delete_config(Text config_id) override;

    // ---- Groups ----
    Result<std::vector<model::GroupView>> list_groups() override;
    Result<model::GroupView> group_view(Text group_id);
    Result<model::GroupView> create_group(Text name) override;
    Result<model::GroupView> rename_group(Text group_id, Text name) override;
    Status delete_group(Text group_id) override;
    Result<model::GroupView> add_group_member(Text group_id, Text project_id, OptText config_id) override;
    Result<model::GroupView> remove_group_member(Text group_id, Text project_id) override;
    Result<model::GroupView> reorder_group_members(Text group_id, const std::vector<std::string>& project_ids) override;
    Result<model::GroupView> set_group_member_config(Text group_id, Text project_id, OptText config_id) override;
    Result<model::GroupActionResult> start_group(Text group_id) override;
    Result<model::GroupActionResult> stop_group(Text group_id) override;
    Result<model::GroupActionResult> restart_group(Text group_id) override;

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
