// The command interface bound to the run engine: each operation forwards to
// the engine method of the same name.

#include "command_ops.hpp"

#include "engine/engine.hpp"

namespace quorvane_desktop_lib {

namespace {

using quorvane_core::engine::Engine;

class EngineCommandOps final : public CommandOps {
public:
    explicit EngineCommandOps(std::shared_ptr<Engine> e) : e_(std::move(e)) {}

    Result<std::vector<model::ProjectView>> list_projects() override { return e_->list_projects(); }
    Result<model::ProjectView> add_project(std::string_view folder) override { return e_->add_project(folder); }
    Status remove_project(std::string_view id) override { return e_->remove_project(id); }
    Status touch_project(std::string_view id) override { return e_->touch_project(id); }
    Result<model::ProjectView> set_project_autostart(std::string_view id, bool enabled) override {
        return e_->set_project_autostart(id, enabled);
    }
    Status reveal_project(std::string_view id) override { return e_->reveal_project(id); }
    Status reveal_log(std::string_view id) override { return e_->reveal_log(id); }
    Result<model::PackageVersion> package_version(std::string_view id) override { return e_->package_version(id); }
    Result<std::vector<std::string>> list_spring_profiles(std::string_view id) override {
        return e_->list_spring_profiles(id);
    }

    Result<std::vector<model::RunConfig>> list_configs(std::string_view id) override { return e_->list_configs(id); }
    Result<model::RunConfig> save_config(model::RunConfig cfg) override { return e_->save_config(std::move(cfg)); }
    Result<model::RunConfig> duplicate_config(std::string_view config_id) override {
        return e_->duplicate_config(config_id);
    }
    Status delete_config(std::string_view config_id) override { return e_->delete_config(config_id); }

    Result<model::RunSnapshot> start(std::string_view id, OptText config_id, OptText profile) override {
        return e_->start(id, config_id, profile);
    }
    Result<model::RunSnapshot> restart(std::string_view id, OptText config_id, OptText profile) override {
        return e_->restart(id, config_id, profile);
    }
    Result<model::RunSnapshot> stop(std::string_view id) override { return e_->stop(id); }
    Result<model::RunSnapshot> forget(std::string_view id) override { return e_->forget(id); }
    Result<model::LogBatch> logs(std::string_view id, uint64_t after, uint64_t limit, OptText grep,
                                 OptText level) override {
        return e_->logs(id, after, limit, grep, level);
    }

    Result<model::ScriptRun> exec_script(std::string_view id, OptText config_id, std::string_view script,
                                         OptText version) override {
        return e_->exec_script(id, config_id, script, version);
    }
    Result<std::optional<model::ScriptRun>> script_run(std::string_view id) override { return e_->script_run(id); }
    Result<model::LogBatch> script_logs(std::string_view id, uint64_t after, uint64_t limit, OptText grep,
                                        OptText level) override {
        return e_->script_logs(id, after, limit, grep, level);
    }
    Result<model::ScriptRun> cancel_script(std::string_view id) override { return e_->cancel_script(id); }

    Result<std::vector<model::GroupView>> list_groups() override { return e_->list_groups(); }
    Result<model::GroupView> create_group(std::string_view name) override { return e_->create_group(name); }
    Result<model::GroupView> rename_group(std::string_view group_id, std::string_view name) override {
        return e_->rename_group(group_id, name);
    }
    Status delete_group(std::string_view group_id) override { return e_->delete_group(group_id); }
    Result<model::GroupView> add_group_member(std::string_view group_id, std::string_view id,
                                              OptText config_id) override {
        return e_->add_group_member(group_id, id, config_id);
    }
    Result<model::GroupView> remove_group_member(std::string_view group_id, std::string_view id) override {
        return e_->remove_group_member(group_id, id);
    }
    Result<model::GroupView> reorder_group_members(std::string_view group_id,
                                                   const std::vector<std::string>& ids) override {
        return e_->reorder_group_members(group_id, ids);
    }
    Result<model::GroupView> set_group_member_config(std::string_view group_id, std::string_view id,
                                                     OptText config_id) override {
        return e_->set_group_member_config(group_id, id, config_id);
    }
    Result<model::GroupActionResult> start_group(std::string_view group_id) override {
        return e_->start_group(group_id);
    }
    Result<model::GroupActionResult> stop_group(std::string_view group_id) override { return e_->stop_group(group_id); }
    Result<model::GroupActionResult> restart_group(std::string_view group_id) override {
        return e_->restart_group(group_id);
    }

    std::vector<std::string> start_autostart_projects() override { return e_->start_autostart_projects(); }
    void shutdown() override { e_->shutdown(); }

private:
    std::shared_ptr<Engine> e_;
};

}  // namespace

std::shared_ptr<CommandOps> engine_command_ops(std::shared_ptr<Engine> engine) {
    return std::make_shared<EngineCommandOps>(std::move(engine));
}

}  // namespace quorvane_desktop_lib
