#pragma once
// The desk the tools ask: the remote operations (model/operations.hpp) on the
// live desktop application. The tool logic is written against the operations
// so it runs the same against this desk and against an in-memory one.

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

using quorvane_core::model::Operations;

// Every operation builds a fresh control client from the discovery file, so a
// desktop application restarted between two calls is found again. It keeps no
// client, connection or discovery record between operations.
class LiveDesk final : public Operations {
public:
    // The discovery file is read from the application data directory.
    LiveDesk() = default;
    // The discovery file is read from `dir` and requests use `limits` (tests).
    LiveDesk(std::filesystem::path dir, quorvane_core::client::Limits limits)
        : dir_(std::move(dir)), limits_(limits) {}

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

private:
    Result<quorvane_core::client::Client> connect() const;

    // Where to look and how long to wait; never a client or a discovery record.
    std::optional<std::filesystem::path> dir_;
    quorvane_core::client::Limits limits_;
};

}  // namespace quorvane::mcp
