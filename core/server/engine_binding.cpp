#include "server/engine_binding.hpp"

#include "paths/paths.hpp"

namespace quorvane_core::server {

namespace {

class EngineBinding final : public model::Operations {
public:
    explicit EngineBinding(std::shared_ptr<engine::Engine> e) : e_(std::move(e)) {}

    Result<std::vector<model::ProjectView>> list_projects() override { return e_->list_projects(); }
    Result<std::vector<model::GroupView>> list_groups() override { return e_->list_groups(); }
    Result<model::RunSnapshot> status(Text id) override { return e_->status(id); }
    Result<model::LogBatch> logs(Text id, const model::LogQuery& q) override {
        return e_->logs(id, q.after.value_or(0), q.limit, q.grep, q.level);
    }
    Result<std::vector<model::RunConfig>> list_configs(Text id) override { return e_->list_configs(id); }
    Result<std::vector<std::string>> list_spring_profiles(Text id) override {
        return e_->list_spring_profiles(id);
    }
    Result<std::optional<model::ScriptRun>> script_run(Text id) override { return e_->script_run(id); }
    Result<model::LogBatch> script_logs(Text id, const model::LogQuery& q) override {
        return e_->script_logs(id, q.after.value_or(0), q.limit, q.grep, q.level);
    }
    Result<model::RunSnapshot> start(Text id, OptText config_id, OptText spring_profile) override {
        return e_->start(id, config_id, spring_profile);
    }
    Result<model::RunSnapshot> restart(Text id, OptText config_id, OptText spring_profile) override {
        return e_->restart(id, config_id, spring_profile);
    }
    Result<model::RunSnapshot> stop(Text id) override { return e_->stop(id); }
    Result<model::RunSnapshot> forget(Text id) override { return e_->forget(id); }
    Result<model::ScriptRun> exec_script(Text id, OptText config_id, Text script, OptText version) override {
        return e_->exec_script(id, config_id, script, version);
    }
    Result<model::ScriptRun> cancel_script(Text id) override { return e_->cancel_script(id); }
    Result<model::GroupActionResult> start_group(Text id) override { return e_->start_group(id); }
    Result<model::GroupActionResult> stop_group(Text id) override { return e_->stop_group(id); }
    Result<model::GroupActionResult> restart_group(Text id) override { return e_->restart_group(id); }

private:
    std::shared_ptr<engine::Engine> e_;
};

}  // namespace

std::shared_ptr<model::Operations> engine_ops(std::shared_ptr<engine::Engine> engine) {
    return std::make_shared<EngineBinding>(std::move(engine));
}

Result<IpcServer> start_server(std::shared_ptr<engine::Engine> engine) {
    auto dir = paths::ensure_app_dir();
    if (!dir) return fail(dir.error());
    return start_server_in(*dir, engine_ops(std::move(engine)));
}

}  // namespace quorvane_core::server
