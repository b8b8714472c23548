/*
 * Ties JSON keys to record members at compile time, so that one generic loop can write or read a
 * record. Each Fields specialisation holds a constexpr tuple of Field entries; for_each_field
 * unpacks it and hands every entry with its index to the caller, which reaches the value with
 * `record.*(f.member)`. A member missing from its table is neither written nor read, and the
 * compiler does not complain. The order of entries is part of the format: it sets the order of the
 * written keys and the meaning of each position in the array form.
 */
#pragma once
// The wire form of each record, written down once: its JSON keys in order,
// the member each key carries and what a reader does when the key is absent.
// The writers (model/json.cpp) and both readers (model/json_read.cpp,
// client/read.cpp) are driven by these tables.

#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>

#include "model/records.hpp"

namespace quorvane_core::model {

// Absent from an object: an error; left at the record's default; or, for an
// optional number, none. In the array form only Default may be left out.
enum class Absent { Required, Default, Optional };

// Holds no record data, only where to find it: `member` is a pointer to member that needs a record
// to give a value. `key` is a view, so it must refer to text that outlives the table, as the
// string literals below do.
template <class R, class M>
struct Field {
    std::string_view key;
    M R::*member;
    Absent absent;
};

// Lets the compiler work out R and M from the member pointer. An entry without a third argument is
// Required.
template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member, Absent absent = Absent::Required) {
    return {key, member, absent};
}

// Specialised per record: `name` as readers name it in their errors, and
// `list`, a tuple of fields in wire order.
template <class R>
struct Fields;

// Calls fn(index, field) for each field of R in order.
template <class R, class Fn>
constexpr void for_each_field(Fn&& fn) {
    // The comma fold runs left to right, so the first entry gets index 0, the next 1, and so on.
    // Entries differ in type, so fn must be generic, such as a lambda taking `const auto&`. The
    // loop cannot stop early; a caller that is done keeps a flag and ignores the remaining calls,
    // as read_record does with `matched`.
    std::apply([&](const auto&... f) {
        std::size_t i = 0;
        (fn(i++, f), ...);
    }, Fields<R>::list);
}

// Known at compile time, so read_record can size its `seen` array with it.
template <class R>
constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(Fields<R>::list)>>;


// Only a missing key falls back to the default: {"key":"A"} is accepted, while
// {"key":"A","value":null} fails because null is not a string. In the array form ["A","1",true]
// sets key, value and secret. env_vars_from_text also takes from this table the keys that may not
// be repeated.
template <>
struct Fields<EnvVar> {
    static constexpr std::string_view name = "struct EnvVar";
    static constexpr auto list = std::tuple{
        field("key", &EnvVar::key, Absent::Required),
        field("value", &EnvVar::value, Absent::Default),
        field("secret", &EnvVar::secret, Absent::Default),
        field("hasSecret", &EnvVar::has_secret, Absent::Default),
    };
};

// read_record counts as required only the unbroken run of Required entries at the front, here
// three. An array may therefore have 3 to 21 elements: with 2 the error is "invalid length 2,
// expected struct RunConfig with 21 elements". Add new entries at the end and as Default, or older
// arrays shift and older objects are refused.
template <>
struct Fields<RunConfig> {
    // Goes into error texts word for word: reading the JSON value true gives "invalid type:
    // boolean `true`, expected struct RunConfig".
    static constexpr std::string_view name = "struct RunConfig";
    static constexpr auto list = std::tuple{
        field("id", &RunConfig::id, Absent::Required),
        field("projectId", &RunConfig::project_id, Absent::Required),
        field("name", &RunConfig::name, Absent::Required),
        field("javaHome", &RunConfig::java_home, Absent::Default),
        field("workingDirectory", &RunConfig::working_directory, Absent::Default),
        field("springProfile", &RunConfig::spring_profile, Absent::Default),
        field("jvmArgs", &RunConfig::jvm_args, Absent::Default),
        field("programArgs", &RunConfig::program_args, Absent::Default),
        field("buildArgs", &RunConfig::build_args, Absent::Default),
        field("envVars", &RunConfig::env_vars, Absent::Default),
        field("isDefault", &RunConfig::is_default, Absent::Default),
        field("readyMode", &RunConfig::ready_mode, Absent::Default),
        field("readyUrl", &RunConfig::ready_url, Absent::Default),
        field("jarPath", &RunConfig::jar_path, Absent::Default),
        field("mavenHome", &RunConfig::maven_home, Absent::Default),
        field("userSettingsFile", &RunConfig::user_settings_file, Absent::Default),
        field("userSettingsOverride", &RunConfig::user_settings_override, Absent::Default),
        field("localRepository", &RunConfig::local_repository, Absent::Default),
        field("localRepositoryOverride", &RunConfig::local_repository_override, Absent::Default),
        field("script", &RunConfig::script, Absent::Default),
        field("nodePath", &RunConfig::node_path, Absent::Default),
    };
};

// pid and exitCode are written as null when they hold nothing, so the keys are there in every
// snapshot. The other entries are Required.
template <>
struct Fields<RunSnapshot> {
    static constexpr std::string_view name = "struct RunSnapshot";
    static constexpr auto list = std::tuple{
        field("projectId", &RunSnapshot::project_id),
        field("instanceId", &RunSnapshot::instance_id),
        field("configId", &RunSnapshot::config_id),
        field("status", &RunSnapshot::status),
        field("pid", &RunSnapshot::pid, Absent::Optional),
        field("alive", &RunSnapshot::alive),
        field("startedAt", &RunSnapshot::started_at),
        field("stoppedAt", &RunSnapshot::stopped_at),
        field("exitCode", &RunSnapshot::exit_code, Absent::Optional),
        field("errorMessage", &RunSnapshot::error_message),
        field("uptimeSeconds", &RunSnapshot::uptime_seconds),
    };
};

// exitCode alone may be none; an exit code of 0 is written as 0 and stays distinct from null.
template <>
struct Fields<ScriptRun> {
    static constexpr std::string_view name = "struct ScriptRun";
    static constexpr auto list = std::tuple{
        field("projectId", &ScriptRun::project_id),
        field("script", &ScriptRun::script),
        field("running", &ScriptRun::running),
        field("cancelling", &ScriptRun::cancelling),
        field("startedAt", &ScriptRun::started_at),
        field("finishedAt", &ScriptRun::finished_at),
        field("exitCode", &ScriptRun::exit_code, Absent::Optional),
        field("errorMessage", &ScriptRun::error_message),
    };
};

// The Default entries stand between Required ones, so a reader that counts only leading Required
// entries, as read_record does, would stop at the sixth, launcher.
template <>
struct Fields<ProjectView> {
    static constexpr std::string_view name = "struct ProjectView";
    static constexpr auto list = std::tuple{
        field("id", &ProjectView::id),
        field("name", &ProjectView::name),
        field("path", &ProjectView::path),
        field("buildType", &ProjectView::build_type),
        field("springBoot", &ProjectView::spring_boot),
        field("launcher", &ProjectView::launcher),
        field("scripts", &ProjectView::scripts, Absent::Default),
        field("scriptCommands", &ProjectView::script_commands, Absent::Default),
        field("packageScripts", &ProjectView::package_scripts, Absent::Default),
        field("createdAt", &ProjectView::created_at),
        field("lastUsedAt", &ProjectView::last_used_at),
        field("autostart", &ProjectView::autostart, Absent::Default),
        field("run", &ProjectView::run),
    };
};

template <>
struct Fields<GroupMemberView> {
    static constexpr std::string_view name = "struct GroupMemberView";
    static constexpr auto list = std::tuple{
        field("projectId", &GroupMemberView::project_id),
        field("name", &GroupMemberView::name),
        field("configId", &GroupMemberView::config_id),
        field("configName", &GroupMemberView::config_name),
        field("sortOrder", &GroupMemberView::sort_order),
    };
};

template <>
struct Fields<GroupView> {
    static constexpr std::string_view name = "struct GroupView";
    static constexpr auto list = std::tuple{
        field("id", &GroupView::id),
        field("name", &GroupView::name),
        field("sortOrder", &GroupView::sort_order),
        field("createdAt", &GroupView::created_at),
        field("members", &GroupView::members),
    };
};

template <>
struct Fields<GroupMemberResult> {
    static constexpr std::string_view name = "struct GroupMemberResult";
    static constexpr auto list = std::tuple{
        field("projectId", &GroupMemberResult::project_id),
        field("name", &GroupMemberResult::name),
        field("outcome", &GroupMemberResult::outcome),
        field("message", &GroupMemberResult::message),
    };
};

// All three keys are Required, so an action without results still has to carry the `results` key.
template <>
struct Fields<GroupActionResult> {
    static constexpr std::string_view name = "struct GroupActionResult";
    static constexpr auto list = std::tuple{
        field("groupId", &GroupActionResult::group_id),
        field("name", &GroupActionResult::name),
        field("results", &GroupActionResult::results),
    };
};

template <>
struct Fields<LogLine> {
    static constexpr std::string_view name = "struct LogLine";
    static constexpr auto list = std::tuple{
        field("seq", &LogLine::seq),
        field("ts", &LogLine::ts),
        field("stream", &LogLine::stream),
        field("level", &LogLine::level),
        field("text", &LogLine::text),
    };
};

// `lastSeq` is a key of its own beside `lines`, so it is written even when the list is empty.
template <>
struct Fields<LogBatch> {
    static constexpr std::string_view name = "struct LogBatch";
    static constexpr auto list = std::tuple{
        field("lines", &LogBatch::lines),
        field("reset", &LogBatch::reset),
        field("lastSeq", &LogBatch::last_seq),
    };
};

// Both keys are written even when empty. A filled version does not mean success, since a home
// whose launcher cannot run has both, so check `error`.
template <>
struct Fields<MavenHomeInfo> {
    static constexpr std::string_view name = "struct MavenHomeInfo";
    static constexpr auto list = std::tuple{
        field("version", &MavenHomeInfo::version),
        field("error", &MavenHomeInfo::error),
    };
};

template <>
struct Fields<PackageVersion> {
    static constexpr std::string_view name = "struct PackageVersion";
    static constexpr auto list = std::tuple{
        field("version", &PackageVersion::version),
        field("files", &PackageVersion::files),
    };
};

}  // namespace quorvane_core::model
