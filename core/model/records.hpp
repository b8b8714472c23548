/*
 * Defines the enums, the views and results that the operations hand out, and the rows kept in the
 * store. The enums pair with to_text, and two of them with parsers, over shared text tables in
 * records.cpp. A RunConfig holds the settings for starting a project, a RunSnapshot tells how a
 * run stands, and ProjectView carries such a snapshot inside it. Records compare field by field,
 * ids and times included.
 */
#pragma once
// The records every part of the system passes around. Plain values with
// public fields; their JSON forms live in model/json.hpp, their rules in
// model/rules.hpp.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"

namespace quorvane_core::model {

// The enumerator order is the index into the text table in records.cpp, for this enum and the two
// below; a new value needs its text at the same position there.
enum class BuildType { Maven, Gradle, Jar, Node };
enum class RunStatus { Idle, Starting, Running, Stopping, Stopped, StartFailed, Unknown };
enum class GroupMemberOutcome { Started, Stopped, Restarted, Skipped, Failed };

std::string_view to_text(BuildType t);           // "maven", "gradle", "jar", "node"
std::string_view to_text(RunStatus s);           // "idle", …, "startFailed", "unknown"
std::string_view to_text(GroupMemberOutcome o);  // "started", …, "failed"

// Exact, case-sensitive, untrimmed. Invalid "未知的构建类型: {}" / "未知的运行状态: {}".
Result<BuildType> parse_build_type(std::string_view text);
// A text outside the table is an error, not RunStatus::Unknown, which only the text "unknown"
// yields.
Result<RunStatus> parse_run_status(std::string_view text);

// The parsed readiness rule of a run (no JSON form).
struct ReadyMode {
    // There is no member for "auto": parse settles it at once, to SpringLog when spring_boot is
    // true and to Process otherwise.
    enum class Kind { SpringLog, Process, Http };
    Kind kind = Kind::Process;
    std::string url;  // the trimmed address, for Http only

    // mode "" / "auto" / "spring-log" / "process" / "http"; see model/rules.cpp.
    static Result<ReadyMode> parse(std::string_view mode, std::string_view url, bool spring_boot);
    bool operator==(const ReadyMode&) const = default;
};

struct EnvVar {
    std::string key;
    std::string value;
    bool secret = false;
    bool has_secret = false;
    bool operator==(const EnvVar&) const = default;
};

// Equality covers id as well, so a copy under a new id does not equal its source.
struct RunConfig {
    std::string id;
    std::string project_id;
    std::string name;
    std::string java_home;
    std::string working_directory;
    std::string spring_profile;
    std::string jvm_args;
    std::string program_args;
    std::string build_args;
    std::vector<EnvVar> env_vars;
    bool is_default = false;
    // "auto" leaves the choice to ReadyMode::parse, which looks at an address only in mode "http".
    std::string ready_mode = "auto";
    std::string ready_url;
    std::string jar_path;
    std::string maven_home;
    std::string user_settings_file;
    bool user_settings_override = false;
    std::string local_repository;
    bool local_repository_override = false;
    std::string script;
    std::string node_path;

    // The first configuration of a new project: "本地开发", default, "auto".
    static RunConfig new_default(std::string project_id, std::string jar_path);
    bool operator==(const RunConfig&) const = default;
};

// Unlike InstanceRow, this has alive and uptime_seconds, and lacks os_start and owned.
struct RunSnapshot {
    std::string project_id;
    std::string instance_id;
    std::string config_id;
    RunStatus status = RunStatus::Idle;
    std::optional<uint32_t> pid;
    bool alive = false;
    std::string started_at;
    std::string stopped_at;
    // Optional because 0 is a real exit code: "no code" and "ended with 0" must stay apart.
    std::optional<int32_t> exit_code;
    std::string error_message;
    uint64_t uptime_seconds = 0;
    bool operator==(const RunSnapshot&) const = default;
};

// Operations::script_run wraps this in an optional, so a project without any script action gives
// no record rather than one with empty texts.
struct ScriptRun {
    std::string project_id;
    std::string script;
    bool running = false;
    bool cancelling = false;
    std::string started_at;
    std::string finished_at;
    std::optional<int32_t> exit_code;
    std::string error_message;
    bool operator==(const ScriptRun&) const = default;
};

// Holds every field of the stored Project, and adds the launcher, the scripts and the run.
struct ProjectView {
    std::string id;
    std::string name;
    std::string path;
    BuildType build_type = BuildType::Jar;
    bool spring_boot = false;
    std::string launcher;
    std::vector<std::string> scripts;
    // Sorted by script name in byte order, as the JSON form requires.
    std::map<std::string, std::string> script_commands;
    std::vector<std::string> package_scripts;
    std::string created_at;
    std::string last_used_at;
    bool autostart = false;
    RunSnapshot run;
    bool operator==(const ProjectView&) const = default;
};

struct GroupMemberView {
    std::string project_id;
    std::string name;
    std::string config_id;
    std::string config_name;
    int64_t sort_order = 0;
    bool operator==(const GroupMemberView&) const = default;
};

struct GroupView {
    std::string id;
    std::string name;
    int64_t sort_order = 0;
    std::string created_at;
    std::vector<GroupMemberView> members;
    bool operator==(const GroupView&) const = default;
};

struct GroupMemberResult {
    std::string project_id;
    std::string name;
    // Starts as Skipped, so a result whose outcome is not set claims no action.
    GroupMemberOutcome outcome = GroupMemberOutcome::Skipped;
    std::string message;
    bool operator==(const GroupMemberResult&) const = default;
};

// Answers start_group, stop_group and restart_group; each entry of results has its own outcome, so
// a failed member can stand next to started ones.
struct GroupActionResult {
    std::string group_id;
    std::string name;
    std::vector<GroupMemberResult> results;
    bool operator==(const GroupActionResult&) const = default;
};

struct LogLine {
    uint64_t seq = 0;
    std::string ts;
    std::string stream;  // "stdout", "stderr" or "system"
    std::string level;   // "ERROR", "WARN", "INFO", "DEBUG", "TRACE" or "UNKNOWN"
    std::string text;
    bool operator==(const LogLine&) const = default;
};

struct LogBatch {
    std::vector<LogLine> lines;
    bool reset = false;
    uint64_t last_seq = 0;
    bool operator==(const LogBatch&) const = default;
};

struct MavenHomeInfo {
    std::string version;
    std::string error;
    bool operator==(const MavenHomeInfo&) const = default;
};

struct PackageVersion {
    std::string version;
    std::vector<std::string> files;
    bool operator==(const PackageVersion&) const = default;
};

// Store rows; never leave the process.
struct Project {
    std::string id;
    std::string name;
    std::string path;
    BuildType build_type = BuildType::Jar;
    bool spring_boot = false;
    std::string created_at;
    std::string last_used_at;
    bool autostart = false;
    bool operator==(const Project&) const = default;
};

struct InstanceRow {
    std::string project_id;
    std::string instance_id;
    std::string config_id;
    // The system may give the pid of an ended process to a new one, so a pid alone does not
    // identify a process; os_start helps to tell them apart.
    std::optional<uint32_t> pid;
    std::string os_start;  // process start marker; empty when unknown
    RunStatus status = RunStatus::Idle;
    std::string started_at;
    std::string stopped_at;
    std::optional<int32_t> exit_code;
    std::string error_message;
    bool owned = false;
    bool operator==(const InstanceRow&) const = default;
};

}  // namespace quorvane_core::model
