#pragma once
// The remote operations bound to the run engine, each forwarded to the engine
// operation of the same name. The control server serves them; the desktop's
// named commands derive from this binding and add the desktop's own.

#include <memory>

#include "engine/engine.hpp"
#include "model/operations.hpp"

namespace quorvane_core::engine {

// Virtual base: an interface that extends model::Operations (the desktop's
// commands) can be implemented by deriving from this binding.
class EngineOperations : public virtual model::Operations {
public:
    explicit EngineOperations(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}

    Result<std::vector<model::ProjectView>> list_projects() override;
    Result<std::vector<model::GroupView>> list_groups() override;
    Result<model::RunSnapshot> status(Text project_id) override;
    Result<model::LogBatch> logs(Text project_id, const model::LogQuery& query) override;
    Result<std::vector<model::RunConfig>> list_configs(Text project_id) override;
    Result<std::vector<std::string>> list_spring_profiles(Text project_id) override;
    Result<std::optional<model::ScriptRun>> script_run(Text project_id) override;
    Result<model::LogBatch> script_logs(Text project_id, const model::LogQuery& query) override;
    Result<model::RunSnapshot> start(Text project_id, OptText config_id, OptText spring_profile) override;
    Result<model::RunSnapshot> restart(Text project_id, OptText config_id, OptText spring_profile) override;
    Result<model::RunSnapshot> stop(Text project_id) override;
    Result<model::RunSnapshot> forget(Text project_id) override;
    Result<model::ScriptRun> exec_script(Text project_id, OptText config_id, Text script, OptText version) override;
    Result<model::ScriptRun> cancel_script(Text project_id) override;
    Result<model::GroupActionResult> start_group(Text group_id) override;
    Result<model::GroupActionResult> stop_group(Text group_id) override;
    Result<model::GroupActionResult> restart_group(Text group_id) override;

protected:
    Engine& engine() const { return *engine_; }

private:
    std::shared_ptr<Engine> engine_;
};

}  // namespace quorvane_core::engine
