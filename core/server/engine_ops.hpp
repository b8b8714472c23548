#pragma once
// The engine operations the control routes call. The server speaks to this
// interface rather than to the engine itself, so routing, the envelope and the
// status mapping can be exercised against a fake; engine_binding.hpp binds it
// to the real run engine.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "model/records.hpp"

namespace quorvane_core::server {

class EngineOps {
public:
    virtual ~EngineOps() = default;

    virtual Result<std::vector<model::ProjectView>> list_projects() = 0;
    virtual Result<std::vector<model::GroupView>> list_groups() = 0;
    virtual Result<model::RunSnapshot> status(const std::string& project_id) = 0;
    virtual Result<model::LogBatch> logs(const std::string& project_id, uint64_t after, uint64_t limit,
                                         const std::optional<std::string>& grep,
                                         const std::optional<std::string>& level) = 0;
    virtual Result<std::vector<model::RunConfig>> list_configs(const std::string& project_id) = 0;
    virtual Result<std::vector<std::string>> list_spring_profiles(const std::string& project_id) = 0;
    virtual Result<std::optional<model::ScriptRun>> script_run(const std::string& project_id) = 0;
    virtual Result<model::LogBatch> script_logs(const std::string& project_id, uint64_t after, uint64_t limit,
                                                const std::optional<std::string>& grep,
                                                const std::optional<std::string>& level) = 0;
    virtual Result<model::RunSnapshot> start(const std::string& project_id,
                                             const std::optional<std::string>& config_id,
                                             const std::optional<std::string>& spring_profile) = 0;
    virtual Result<model::RunSnapshot> restart(const std::string& project_id,
                                               const std::optional<std::string>& config_id,
                                               const std::optional<std::string>& spring_profile) = 0;
    virtual Result<model::RunSnapshot> stop(const std::string& project_id) = 0;
    virtual Result<model::RunSnapshot> forget(const std::string& project_id) = 0;
    virtual Result<model::ScriptRun> exec_script(const std::string& project_id,
                                                 const std::optional<std::string>& config_id,
                                                 const std::string& script,
                                                 const std::optional<std::string>& version) = 0;
    virtual Result<model::ScriptRun> cancel_script(const std::string& project_id) = 0;
    virtual Result<model::GroupActionResult> start_group(const std::string& group_id) = 0;
    virtual Result<model::GroupActionResult> stop_group(const std::string& group_id) = 0;
    virtual Result<model::GroupActionResult> restart_group(const std::string& group_id) = 0;
};

}  // namespace quorvane_core::server
