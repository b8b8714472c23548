#pragma once
// The engine operations the named commands call, behind one interface so the
// command table can be tested against a recording fake: the remote operations
// (model::Operations) and the desktop's own. engine_command_ops() binds it to
// the run engine, reusing the engine's binding of the remote operations.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "model/operations.hpp"
#include "model/records.hpp"

namespace quorvane_core::engine {
class Engine;
}

namespace quorvane_desktop_lib {

using quorvane_core::Result;
using quorvane_core::Status;
namespace model = quorvane_core::model;
using OptText = std::optional<std::string_view>;

// Virtual base: the engine's binding (and the tests' fake) of the remote
// operations is reused as this interface's share.
class CommandOps : public virtual model::Operations {
public:
    virtual Result<model::ProjectView> add_project(Text folder) = 0;
    virtual Status remove_project(Text project_id) = 0;
    virtual Status touch_project(Text project_id) = 0;
    virtual Result<model::ProjectView> set_project_autostart(Text project_id, bool enabled) = 0;
    virtual Status reveal_project(Text project_id) = 0;
    virtual Status reveal_log(Text project_id) = 0;
    virtual Result<model::PackageVersion> package_version(Text project_id) = 0;

    virtual Result<model::RunConfig> save_config(model::RunConfig cfg) = 0;
    virtual Result<model::RunConfig> duplicate_config(Text config_id) = 0;
    virtual Status delete_config(Text config_id) = 0;

    virtual Result<model::GroupView> create_group(Text name) = 0;
    virtual Result<model::GroupView> rename_group(Text group_id, Text name) = 0;
    virtual Status delete_group(Text group_id) = 0;
    virtual Result<model::GroupView> add_group_member(Text group_id, Text project_id, OptText config_id) = 0;
    virtual Result<model::GroupView> remove_group_member(Text group_id, Text project_id) = 0;
    virtual Result<model::GroupView> reorder_group_members(Text group_id,
                                                           const std::vector<std::string>& project_ids) = 0;
    virtual Result<model::GroupView> set_group_member_config(Text group_id, Text project_id, OptText config_id) = 0;

    // Starts the projects marked for login autostart; one text per project
    // that could not start.
    virtual std::vector<std::string> start_autostart_projects() = 0;
    // Stops every run and script; returns when all ended or the deadline passed.
    virtual void shutdown() = 0;
};

std::shared_ptr<CommandOps> engine_command_ops(std::shared_ptr<quorvane_core::engine::Engine> engine);

}  // namespace quorvane_desktop_lib
