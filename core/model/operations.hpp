#pragma once
// The remote operations of the desktop application, written down once: the
// control server's routes call them on the engine binding, and the command
// line and the MCP server call the very same interface on the control client.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "model/records.hpp"

namespace quorvane_core::model {

// A page of a log buffer: the lines after `after` (none: from the start of
// the buffer), at most the latest `limit`, containing `grep`, of `level`.
struct LogQuery {
    std::optional<uint64_t> after;
    uint64_t limit = 200;
    std::optional<std::string> grep;
    std::optional<std::string> level;
};

class Operations {
public:
    using Text = std::string_view;
    using OptText = std::optional<std::string_view>;

    virtual ~Operations() = default;

    virtual Result<std::vector<ProjectView>> list_projects() = 0;
    virtual Result<std::vector<GroupView>> list_groups() = 0;
    virtual Result<RunSnapshot> status(Text project_id) = 0;
    virtual Result<LogBatch> logs(Text project_id, const LogQuery& query) = 0;
    virtual Result<std::vector<RunConfig>> list_configs(Text project_id) = 0;
    virtual Result<std::vector<std::string>> list_spring_profiles(Text project_id) = 0;
    // None when the project has had no package-script action.
    virtual Result<std::optional<ScriptRun>> script_run(Text project_id) = 0;
    virtual Result<LogBatch> script_logs(Text project_id, const LogQuery& query) = 0;
    // config_id none or empty: the project's default; spring_profile given:
    // this start's profile (empty: none).
    virtual Result<RunSnapshot> start(Text project_id, OptText config_id, OptText spring_profile) = 0;
    virtual Result<RunSnapshot> restart(Text project_id, OptText config_id, OptText spring_profile) = 0;
    virtual Result<RunSnapshot> stop(Text project_id) = 0;
    virtual Result<RunSnapshot> forget(Text project_id) = 0;
    virtual Result<ScriptRun> exec_script(Text project_id, OptText config_id, Text script, OptText version) = 0;
    virtual Result<ScriptRun> cancel_script(Text project_id) = 0;
    virtual Result<GroupActionResult> start_group(Text group_id) = 0;
    virtual Result<GroupActionResult> stop_group(Text group_id) = 0;
    virtual Result<GroupActionResult> restart_group(Text group_id) = 0;
};

}  // namespace quorvane_core::model
