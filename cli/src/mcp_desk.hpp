#pragma once
// The operations the tools ask of the desktop application. The tool logic is
// written against Desk so it runs the same against the live control client
// and against an in-memory desk.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/client.hpp"
#include "error/error.hpp"
#include "model/records.hpp"

namespace quorvane::mcp {

using quorvane_core::Result;
namespace model = quorvane_core::model;

using OptText = std::optional<std::string>;

class Desk {
public:
    virtual ~Desk() = default;

    virtual Result<std::vector<model::ProjectView>> list_projects() = 0;
    virtual Result<model::RunSnapshot> status(const std::string& project_id) = 0;
    virtual Result<model::RunSnapshot> start(const std::string& project_id, const OptText& config_id,
                                             const OptText& profile) = 0;
    virtual Result<model::RunSnapshot> stop(const std::string& project_id) = 0;
    virtual Result<model::RunSnapshot> restart(const std::string& project_id, const OptText& config_id,
                                               const OptText& profile) = 0;
    virtual Result<std::vector<model::GroupView>> list_groups() = 0;
    virtual Result<model::GroupActionResult> start_group(const std::string& group_id) = 0;
    virtual Result<model::GroupActionResult> stop_group(const std::string& group_id) = 0;
    virtual Result<model::GroupActionResult> restart_group(const std::string& group_id) = 0;
    virtual Result<model::LogBatch> logs(const std::string& project_id, uint64_t count, const OptText& query) = 0;
    virtual Result<model::ScriptRun> exec_script(const std::string& project_id, const OptText& config_id,
                                                 const std::string& script, const OptText& version) = 0;
    virtual Result<model::ScriptRun> cancel_script(const std::string& project_id) = 0;
    virtual Result<std::optional<model::ScriptRun>> script_run(const std::string& project_id) = 0;
    virtual Result<model::LogBatch> script_logs(const std::string& project_id, uint64_t count) = 0;
    // The project's run configurations, for naming one by name; read afresh
    // on every call like the operations above.
    virtual Result<std::vector<model::RunConfig>> configs(const std::string& project_id) = 0;
};

// Every operation builds a fresh control client from the discovery file, so a
// desktop application restarted between two calls is found again. It keeps no
// client, connection or discovery record between operations.
class LiveDesk final : public Desk {
public:
    // The discovery file is read from the application data directory.
    LiveDesk() = default;
    // The discovery file is read from `dir` and requests use `limits` (tests).
    LiveDesk(std::filesystem::path dir, quorvane_core::client::Limits limits)
        : dir_(std::move(dir)), limits_(limits) {}

    Result<std::vector<model::ProjectView>> list_projects() override;
    Result<model::RunSnapshot> status(const std::string& project_id) override;
    Result<model::RunSnapshot> start(const std::string& project_id, const OptText& config_id,
                                     const OptText& profile) override;
    Result<model::RunSnapshot> stop(const std::string& project_id) override;
    Result<model::RunSnapshot> restart(const std::string& project_id, const OptText& config_id,
                                       const OptText& profile) override;
    Result<std::vector<model::GroupView>> list_groups() override;
    Result<model::GroupActionResult> start_group(const std::string& group_id) override;
    Result<model::GroupActionResult> stop_group(const std::string& group_id) override;
    Result<model::GroupActionResult> restart_group(const std::string& group_id) override;
    Result<model::LogBatch> logs(const std::string& project_id, uint64_t count, const OptText& query) override;
    Result<model::ScriptRun> exec_script(const std::string& project_id, const OptText& config_id,
                                         const std::string& script, const OptText& version) override;
    Result<model::ScriptRun> cancel_script(const std::string& project_id) override;
    Result<std::optional<model::ScriptRun>> script_run(const std::string& project_id) override;
    Result<model::LogBatch> script_logs(const std::string& project_id, uint64_t count) override;
    Result<std::vector<model::RunConfig>> configs(const std::string& project_id) override;

private:
    Result<quorvane_core::client::Client> connect() const;

    // Where to look and how long to wait; never a client or a discovery record.
    std::optional<std::filesystem::path> dir_;
    quorvane_core::client::Limits limits_;
};

}  // namespace quorvane::mcp
