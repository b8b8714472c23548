#pragma once
// The remote operations of the desktop application, written down once: the
// control server's routes call them on the engine, and the command line and
// the MCP server call the very same interface on the control client. The
// desktop's page reaches further (adding projects, editing configurations and
// groups): DesktopOperations, which the engine implements too.

#include <cstdint>
#include <functional>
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

class DesktopOperations : public Operations {
public:
    virtual Result<ProjectView> add_project(Text folder) = 0;
    virtual Status remove_project(Text project_id) = 0;
    virtual Status touch_project(Text project_id) = 0;
    virtual Result<ProjectView> set_project_autostart(Text project_id, bool enabled) = 0;
    virtual Status reveal_project(Text project_id) = 0;
    virtual Status reveal_log(Text project_id) = 0;
    virtual Result<PackageVersion> package_version(Text project_id) = 0;

    virtual Result<RunConfig> save_config(RunConfig cfg) = 0;
    virtual Result<RunConfig> duplicate_config(Text config_id) = 0;
    virtual Status delete_config(Text config_id) = 0;

    virtual Result<GroupView> create_group(Text name) = 0;
    virtual Result<GroupView> rename_group(Text group_id, Text name) = 0;
    virtual Status delete_group(Text group_id) = 0;
    virtual Result<GroupView> add_group_member(Text group_id, Text project_id, OptText config_id) = 0;
    virtual Result<GroupView> remove_group_member(Text group_id, Text project_id) = 0;
    virtual Result<GroupView> reorder_group_members(Text group_id, const std::vector<std::string>& project_ids) = 0;
    virtual Result<GroupView> set_group_member_config(Text group_id, Text project_id, OptText config_id) = 0;

    // Starts the projects marked for autostart at login; one text per
    // project that could not start.
    virtual std::vector<std::string> start_autostart_projects() = 0;
    // Stops every run and script; returns when all ended or the deadline passed.
    virtual void shutdown() = 0;
    // The same, calling `progress` on the calling thread after each run it
    // stopped: a shut-down that stops many stubborn runs one after another
    // takes long, and the caller can show that it still moves.
    virtual void shutdown_with_progress(const std::function<void()>& progress) {
        (void)progress;
        shutdown();
    }
    // After shutdown, at exit: leaves the store whole on disk and closes it.
    virtual void close_store() = 0;
};

}  // namespace quorvane_core::model
