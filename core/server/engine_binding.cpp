#include "server/engine_binding.hpp"

#include "paths/paths.hpp"

namespace quorvane_core::server {

namespace {

std::optional<std::string_view> view(const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

class EngineBinding final : public EngineOps {
public:
    explicit EngineBinding(std::shared_ptr<engine::Engine> e) : e_(std::move(e)) {}

    Result<std::vector<model::ProjectView>> list_projects() override { return e_->list_projects(); }
    Result<std::vector<model::GroupView>> list_groups() override { return e_->list_groups(); }
    Result<model::RunSnapshot> status(const std::string& id) override { return e_->status(id); }
    Result<model::LogBatch> logs(const std::string& id, uint64_t after, uint64_t limit,
                                 const std::optional<std::string>& grep,
                                 const std::optional<std::string>& level) override {
        return e_->logs(id, after, limit, view(grep), view(level));
    }
    Result<std::vector<model::RunConfig>> list_configs(const std::string& id) override {
        return e_->list_configs(id);
    }
    Result<std::vector<std::string>> list_spring_profiles(const std::string& id) override {
        return e_->list_spring_profiles(id);
    }
    Result<std::optional<model::ScriptRun>> script_run(const std::string& id) override {
        return e_->script_run(id);
    }
    Result<model::LogBatch> script_logs(const std::string& id, uint64_t after, uint64_t limit,
                                        const std::optional<std::string>& grep,
                                        const std::optional<std::string>& level) override {
        return e_->script_logs(id, after, limit, view(grep), view(level));
    }
    Result<model::RunSnapshot> start(const std::string& id, const std::optional<std::string>& config_id,
                                     const std::optional<std::string>& profile) override {
        return e_->start(id, view(config_id), view(profile));
    }
    Result<model::RunSnapshot> restart(const std::string& id, const std::optional<std::string>& config_id,
                                       const std::optional<std::string>& profile) override {
        return e_->restart(id, view(config_id), view(profile));
    }
    Result<model::RunSnapshot> stop(const std::string& id) override { return e_->stop(id); }
    Result<model::RunSnapshot> forget(const std::string& id) override { return e_->forget(id); }
    Result<model::ScriptRun> exec_script(const std::string& id, const std::optional<std::string>& config_id,
                                         const std::string& script,
                                         const std::optional<std::string>& version) override {
        return e_->exec_script(id, view(config_id), script, view(version));
    }
    Result<model::ScriptRun> cancel_script(const std::string& id) override { return e_->cancel_script(id); }
    Result<model::GroupActionResult> start_group(const std::string& id) override { return e_->start_group(id); }
    Result<model::GroupActionResult> stop_group(const std::string& id) override { return e_->stop_group(id); }
    Result<model::GroupActionResult> restart_group(const std::string& id) override {
        return e_->restart_group(id);
    }

private:
    std::shared_ptr<engine::Engine> e_;
};

}  // namespace

std::shared_ptr<EngineOps> engine_ops(std::shared_ptr<engine::Engine> engine) {
    return std::make_shared<EngineBinding>(std::move(engine));
}

Result<IpcServer> start_server(std::shared_ptr<engine::Engine> engine) {
    auto dir = paths::ensure_app_dir();
    if (!dir) return fail(dir.error());
    return start_server_in(*dir, engine_ops(std::move(engine)));
}

}  // namespace quorvane_core::server
