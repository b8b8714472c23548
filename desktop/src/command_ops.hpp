#pragma once
// The engine operations the named commands call, behind one interface so the
// command table can be tested against a recording fake. engine_command_ops()
// binds it to the run engine; that binding is the one place that names the
// engine's methods.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "model/records.hpp"

namespace quorvane_core::engine {
class Engine;
}

namespace quorvane_desktop_lib {

using quorvane_core::Result;
using quorvane_core::Status;
namespace model = quorvane_core::model;
using OptText = std::optional<std::string_view>;

class CommandOps {
public:
    virtual ~CommandOps() = default;

    virtual Result<std::vector<model::ProjectView>> list_projects() = 0;
    virtual Result<model::ProjectView> add_project(std::string_view folder) = 0;
    virtual Status remove_project(std::string_view id) = 0;
    virtual Status touch_project(std::string_view id) = 0;
    virtual Result<model::ProjectView> set_project_autostart(std::string_view id, bool enabled) = 0;
    virtual Status reveal_project(std::string_view id) = 0;
    virtual Status reveal_log(std::string_view id) = 0;
    virtual Result<model::PackageVersion> package_version(std::string_view id) = 0;
    virtual Result<std::vector<std::string>> list_spring_profiles(std::string_view id) = 0;

    virtual Result<std::vector<model::RunConfig>> list_configs(std::string_view id) = 0;
    virtual Result<model::RunConfig> save_config(model::RunConfig cfg) = 0;
    virtual Result<model::RunConfig> duplicate_config(std::string_view config_id) = 0;
    virtual Status delete_config(std::string_view config_id) = 0;

    virtual Result<model::RunSnapshot> start(std::string_view id, OptText config_id, OptText profile) = 0;
    virtual Result<model::RunSnapshot> restart(std::string_view id, OptText config_id, OptText profile) = 0;
    virtual Result<model::RunSnapshot> stop(std::string_view id) = 0;
    virtual Result<model::RunSnapshot> forget(std::string_view id) = 0;
    virtual Result<model::LogBatch> logs(std::string_view id, uint64_t after, uint64_t limit, OptText grep,
                                         OptText level) = 0;

    virtual Result<model::ScriptRun> exec_script(std::string_view id, OptText config_id, std::string_view script,
                                                 OptText version) = 0;
    virtual Result<std::optional<model::ScriptRun>> script_run(std::string_view id) = 0;
    virtual Result<model::LogBatch> script_logs(std::string_view id, uint64_t after, uint64_t limit, OptText grep,
                                                OptText level) = 0;
    virtual Result<model::ScriptRun> cancel_script(std::string_view id) = 0;

    virtual Result<std::vector<model::GroupView>> list_groups() = 0;
    virtual Result<model::GroupView> create_group(std::string_view name) = 0;
    virtual Result<model::GroupView> rename_group(std::string_view group_id, std::string_view name) = 0;
    virtual Status delete_group(std::string_view group_id) = 0;
    virtual Result<model::GroupView> add_group_member(std::string_view group_id, std::string_view id,
                                                      OptText config_id) = 0;
    virtual Result<model::GroupView> remove_group_member(std::string_view group_id, std::string_view id) = 0;
    virtual Result<model::GroupView> reorder_group_members(std::string_view group_id,
                                                           const std::vector<std::string>& ids) = 0;
    virtual Result<model::GroupView> set_group_member_config(std::string_view group_id, std::string_view id,
                                                             OptText config_id) = 0;
    virtual Result<model::GroupActionResult> start_group(std::string_view group_id) = 0;
    virtual Result<model::GroupActionResult> stop_group(std::string_view group_id) = 0;
    virtual Result<model::GroupActionResult> restart_group(std::string_view group_id) = 0;

    // Starts the projects marked for login autostart; one text per project
    // that could not start.
    virtual std::vector<std::string> start_autostart_projects() = 0;
    // Stops every run and script; returns when all ended or the deadline passed.
    virtual void shutdown() = 0;
};

std::shared_ptr<CommandOps> engine_command_ops(std::shared_ptr<quorvane_core::engine::Engine> engine);

}  // namespace quorvane_desktop_lib
