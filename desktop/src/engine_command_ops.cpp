// The command interface bound to the run engine: the remote operations come
// from the engine's own binding, and each desktop operation forwards to the
// engine method of the same name.

#include "command_ops.hpp"

#include "engine/engine.hpp"
#include "engine/operations.hpp"

namespace quorvane_desktop_lib {

namespace {

using quorvane_core::engine::Engine;

// Joins the two bases in one object: EngineOperations keeps the engine and gives access to it
// through engine(), and CommandOps is the interface the commands call. A pure virtual method of
// CommandOps that neither EngineOperations nor this class implements makes the class abstract, and
// make_shared below then stops compiling.
class EngineCommandOps final : public quorvane_core::engine::EngineOperations, public CommandOps {
public:
    using EngineOperations::EngineOperations;

    // Here and below the engine's result is returned untouched, so its errors reach the command
    // layer as the engine made them.
    Result<model::ProjectView> add_project(Text folder) override { return engine().add_project(folder); }
    Status remove_project(Text project_id) override { return engine().remove_project(project_id); }
    Status touch_project(Text project_id) override { return engine().touch_project(project_id); }
    Result<model::ProjectView> set_project_autostart(Text project_id, bool enabled) override {
        return engine().set_project_autostart(project_id, enabled);
    }
    Status reveal_project(Text project_id) override { return engine().reveal_project(project_id); }
    Status reveal_log(Text project_id) override { return engine().reveal_log(project_id); }
    Result<model::PackageVersion> package_version(Text project_id) override {
        return engine().package_version(project_id);
    }

    // The configuration arrives by value and is moved on, which spares a second copy.
    Result<model::RunConfig> save_config(model::RunConfig cfg) override { return engine().save_config(std::move(cfg)); }
    Result<model::RunConfig> duplicate_config(Text config_id) override { return engine().duplicate_config(config_id); }
    Status delete_config(Text config_id) override { return engine().delete_config(config_id); }

    Result<model::GroupView> create_group(Text name) override { return engine().create_group(name); }
    Result<model::GroupView> rename_group(Text group_id, Text name) override {
        return engine().rename_group(group_id, name);
    }
    Status delete_group(Text group_id) override { return engine().delete_group(group_id); }
    // The optional id is passed as it came, so the engine can still tell an absent id from an
    // empty one.
    Result<model::GroupView> add_group_member(Text group_id, Text project_id, OptText config_id) override {
        return engine().add_group_member(group_id, project_id, config_id);
    }
    Result<model::GroupView> remove_group_member(Text group_id, Text project_id) override {
        return engine().remove_group_member(group_id, project_id);
    }
    // The ids go on in the order given, which is the whole content of this request.
    Result<model::GroupView> reorder_group_members(Text group_id,
                                                   const std::vector<std::string>& project_ids) override {
        return engine().reorder_group_members(group_id, project_ids);
    }
    Result<model::GroupView> set_group_member_config(Text group_id, Text project_id, OptText config_id) override {
        return engine().set_group_member_config(group_id, project_id, config_id);
    }

    std::vector<std::string> start_autostart_projects() override { return engine().start_autostart_projects(); }
    // Closing the state calls this before the store is closed, so the engine can still use its
    // store while it shuts down.
    void shutdown() override { engine().shutdown(); }
};

}  // namespace

// The inherited constructor takes over the shared engine, and callers see only the interface.
std::shared_ptr<CommandOps> engine_command_ops(std::shared_ptr<Engine> engine) {
    return std::make_shared<EngineCommandOps>(std::move(engine));
}

}  // namespace quorvane_desktop_lib
