#include "client/read.hpp"

#include <charconv>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/json.hpp"

namespace quorvane_core::client {

namespace {

using namespace quorvane_core::model;

using Fail = std::optional<std::string>;  // the reader's text, when reading failed

std::string wording(const Json& v) { return json_found(v); }

std::string invalid_type(const Json& v, std::string_view expected) { return json_invalid_type(v, expected); }

// --- kinds -----------------------------------------------------------------

Fail read(Json& v, std::string& out) {
    if (!v.is_string()) return invalid_type(v, "a string");
    out = std::move(v.get_ref<std::string&>());
    return {};
}

Fail read(Json& v, bool& out) {
    if (!v.is_boolean()) return invalid_type(v, "a boolean");
    out = v.get<bool>();
    return {};
}

template <class I>
Fail read_integer(const Json& v, I& out, std::string_view name) {
    if (!v.is_number_integer()) return invalid_type(v, name);  // floats included
    if (v.is_number_unsigned()) {
        uint64_t n = v.get<uint64_t>();
        if (n > static_cast<uint64_t>(std::numeric_limits<I>::max()))
            return "invalid value: " + wording(v) + ", expected " + std::string(name);
        out = static_cast<I>(n);
        return {};
    }
    int64_t n = v.get<int64_t>();
    bool low = std::numeric_limits<I>::is_signed ? n < static_cast<int64_t>(std::numeric_limits<I>::min()) : n < 0;
    bool high = n > 0 && static_cast<uint64_t>(n) > static_cast<uint64_t>(std::numeric_limits<I>::max());
    if (low || high) return "invalid value: " + wording(v) + ", expected " + std::string(name);
    out = static_cast<I>(n);
    return {};
}

Fail read(Json& v, uint32_t& out) { return read_integer(v, out, "u32"); }
Fail read(Json& v, int32_t& out) { return read_integer(v, out, "i32"); }
Fail read(Json& v, uint64_t& out) { return read_integer(v, out, "u64"); }
Fail read(Json& v, int64_t& out) { return read_integer(v, out, "i64"); }

template <class I>
Fail read(Json& v, std::optional<I>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    I n{};
    if (auto f = read(v, n)) return f;
    out = n;
    return {};
}

Fail read(Json& v, std::map<std::string, std::string>& out) {
    if (!v.is_object()) return invalid_type(v, "a map");
    std::map<std::string, std::string> m;
    for (auto& [key, value] : v.items()) {
        if (!value.is_string()) return invalid_type(value, "a string");
        m[key] = std::move(value.get_ref<std::string&>());
    }
    out = std::move(m);
    return {};
}

// Enumerations: a name, or an object {"name": null}.
template <class E>
Fail read_enum(Json& v, E& out, std::span<const std::pair<std::string_view, E>> names) {
    std::string name;
    const Json* unit = nullptr;
    if (v.is_string()) {
        name = v.get_ref<const std::string&>();
    } else if (v.is_object()) {
        if (v.size() != 1) return std::string("invalid value: map, expected map with a single key");
        auto it = v.begin();
        name = it.key();
        unit = &it.value();
    } else {
        return invalid_type(v, "string or map");
    }
    for (const auto& [n, e] : names) {
        if (n != name) continue;
        if (unit && !unit->is_null()) return invalid_type(*unit, "unit");
        out = e;
        return {};
    }
    std::string list;
    for (const auto& [n, e] : names) list += (list.empty() ? "`" : ", `") + std::string(n) + "`";
    return "unknown variant `" + name + "`, expected one of " + list;
}

constexpr std::pair<std::string_view, RunStatus> run_status_names[] = {
    {"idle", RunStatus::Idle},         {"starting", RunStatus::Starting},
    {"running", RunStatus::Running},   {"stopping", RunStatus::Stopping},
    {"stopped", RunStatus::Stopped},   {"startFailed", RunStatus::StartFailed},
    {"unknown", RunStatus::Unknown},
};
constexpr std::pair<std::string_view, BuildType> build_type_names[] = {
    {"maven", BuildType::Maven}, {"gradle", BuildType::Gradle}, {"jar", BuildType::Jar}, {"node", BuildType::Node}};
constexpr std::pair<std::string_view, GroupMemberOutcome> outcome_names[] = {
    {"started", GroupMemberOutcome::Started},     {"stopped", GroupMemberOutcome::Stopped},
    {"restarted", GroupMemberOutcome::Restarted}, {"skipped", GroupMemberOutcome::Skipped},
    {"failed", GroupMemberOutcome::Failed},
};

Fail read(Json& v, RunStatus& out) { return read_enum<RunStatus>(v, out, run_status_names); }
Fail read(Json& v, BuildType& out) { return read_enum<BuildType>(v, out, build_type_names); }
Fail read(Json& v, GroupMemberOutcome& out) { return read_enum<GroupMemberOutcome>(v, out, outcome_names); }

// The run configuration reader is the model's own, shared with the desktop.
Fail read(Json& v, RunConfig& out) {
    auto r = run_config_from_json(v);
    if (!r) return std::move(r.error().message);
    out = std::move(*r);
    return {};
}

// Declared ahead: the list reader below finds them by ordinary lookup only.
Fail read(Json& v, RunSnapshot& out);
Fail read(Json& v, ScriptRun& out);
Fail read(Json& v, ProjectView& out);
Fail read(Json& v, GroupView& out);
Fail read(Json& v, GroupMemberView& out);
Fail read(Json& v, GroupMemberResult& out);
Fail read(Json& v, LogLine& out);
Fail read(Json& v, EnvVar& out);

template <class T>
Fail read(Json& v, std::vector<T>& out) {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    std::vector<T> list;
    list.reserve(v.size());
    for (auto& e : v) {
        T item{};
        if (auto f = read(e, item)) return f;
        list.push_back(std::move(item));
    }
    out = std::move(list);
    return {};
}

// --- records ---------------------------------------------------------------

enum class Absent { Required, Default, Optional };

template <class R>
struct Field {
    std::string_view key;
    Fail (*read)(Json&, R&);
    Absent absent;
};

// A record starts default-constructed, which already holds every default the
// readers supply (empty texts and lists, false, no value).
template <class R, std::size_t N>
Fail read_record(Json& v, R& out, const Field<R> (&fields)[N], std::string_view name) {
    R r{};
    if (v.is_object()) {
        bool seen[N] = {};
        for (auto& [key, value] : v.items()) {
            for (std::size_t i = 0; i < N; ++i) {
                if (key != fields[i].key) continue;
                // Cannot happen on a parsed document (it keeps one member per
                // key), but a value built otherwise may repeat one.
                if (seen[i]) return "duplicate field `" + std::string(key) + "`";
                seen[i] = true;
                if (auto f = fields[i].read(value, r)) return f;
                break;
            }
        }
        for (std::size_t i = 0; i < N; ++i)
            if (!seen[i] && fields[i].absent == Absent::Required)
                return "missing field `" + std::string(fields[i].key) + "`";
    } else if (v.is_array()) {
        std::size_t n = v.size();
        for (std::size_t i = 0; i < N; ++i) {
            if (i < n) {
                if (auto f = fields[i].read(v[i], r)) return f;
            } else if (fields[i].absent != Absent::Default) {
                // Optional pid/exitCode have no default here: null must be given.
                return "invalid length " + std::to_string(i) + ", expected " + std::string(name) + " with " +
                       std::to_string(N) + " elements";
            }
        }
        if (n > N) return "invalid length " + std::to_string(n) + ", expected fewer elements in array";
    } else {
        return invalid_type(v, name);
    }
    out = std::move(r);
    return {};
}

#define QV_FIELD(R, key, member, absent) \
    Field<R> { key, [](Json& v, R& r) { return read(v, r.member); }, Absent::absent }

const Field<RunSnapshot> run_snapshot_fields[] = {
    QV_FIELD(RunSnapshot, "projectId", project_id, Required),
    QV_FIELD(RunSnapshot, "instanceId", instance_id, Required),
    QV_FIELD(RunSnapshot, "configId", config_id, Required),
    QV_FIELD(RunSnapshot, "status", status, Required),
    QV_FIELD(RunSnapshot, "pid", pid, Optional),
    QV_FIELD(RunSnapshot, "alive", alive, Required),
    QV_FIELD(RunSnapshot, "startedAt", started_at, Required),
    QV_FIELD(RunSnapshot, "stoppedAt", stopped_at, Required),
    QV_FIELD(RunSnapshot, "exitCode", exit_code, Optional),
    QV_FIELD(RunSnapshot, "errorMessage", error_message, Required),
    QV_FIELD(RunSnapshot, "uptimeSeconds", uptime_seconds, Required),
};

const Field<ScriptRun> script_run_fields[] = {
    QV_FIELD(ScriptRun, "projectId", project_id, Required),
    QV_FIELD(ScriptRun, "script", script, Required),
    QV_FIELD(ScriptRun, "running", running, Required),
    QV_FIELD(ScriptRun, "cancelling", cancelling, Required),
    QV_FIELD(ScriptRun, "startedAt", started_at, Required),
    QV_FIELD(ScriptRun, "finishedAt", finished_at, Required),
    QV_FIELD(ScriptRun, "exitCode", exit_code, Optional),
    QV_FIELD(ScriptRun, "errorMessage", error_message, Required),
};

const Field<ProjectView> project_view_fields[] = {
    QV_FIELD(ProjectView, "id", id, Required),
    QV_FIELD(ProjectView, "name", name, Required),
    QV_FIELD(ProjectView, "path", path, Required),
    QV_FIELD(ProjectView, "buildType", build_type, Required),
    QV_FIELD(ProjectView, "springBoot", spring_boot, Required),
    QV_FIELD(ProjectView, "launcher", launcher, Required),
    QV_FIELD(ProjectView, "scripts", scripts, Default),
    QV_FIELD(ProjectView, "scriptCommands", script_commands, Default),
    QV_FIELD(ProjectView, "packageScripts", package_scripts, Default),
    QV_FIELD(ProjectView, "createdAt", created_at, Required),
    QV_FIELD(ProjectView, "lastUsedAt", last_used_at, Required),
    QV_FIELD(ProjectView, "autostart", autostart, Default),
    QV_FIELD(ProjectView, "run", run, Required),
};

const Field<GroupMemberView> group_member_view_fields[] = {
    QV_FIELD(GroupMemberView, "projectId", project_id, Required),
    QV_FIELD(GroupMemberView, "name", name, Required),
    QV_FIELD(GroupMemberView, "configId", config_id, Required),
    QV_FIELD(GroupMemberView, "configName", config_name, Required),
    QV_FIELD(GroupMemberView, "sortOrder", sort_order, Required),
};

const Field<GroupView> group_view_fields[] = {
    QV_FIELD(GroupView, "id", id, Required),
    QV_FIELD(GroupView, "name", name, Required),
    QV_FIELD(GroupView, "sortOrder", sort_order, Required),
    QV_FIELD(GroupView, "createdAt", created_at, Required),
    QV_FIELD(GroupView, "members", members, Required),
};

const Field<GroupMemberResult> group_member_result_fields[] = {
    QV_FIELD(GroupMemberResult, "projectId", project_id, Required),
    QV_FIELD(GroupMemberResult, "name", name, Required),
    QV_FIELD(GroupMemberResult, "outcome", outcome, Required),
    QV_FIELD(GroupMemberResult, "message", message, Required),
};

const Field<GroupActionResult> group_action_result_fields[] = {
    QV_FIELD(GroupActionResult, "groupId", group_id, Required),
    QV_FIELD(GroupActionResult, "name", name, Required),
    QV_FIELD(GroupActionResult, "results", results, Required),
};

const Field<LogLine> log_line_fields[] = {
    QV_FIELD(LogLine, "seq", seq, Required),
    QV_FIELD(LogLine, "ts", ts, Required),
    QV_FIELD(LogLine, "stream", stream, Required),
    QV_FIELD(LogLine, "level", level, Required),
    QV_FIELD(LogLine, "text", text, Required),
};

const Field<LogBatch> log_batch_fields[] = {
    QV_FIELD(LogBatch, "lines", lines, Required),
    QV_FIELD(LogBatch, "reset", reset, Required),
    QV_FIELD(LogBatch, "lastSeq", last_seq, Required),
};

#undef QV_FIELD

Fail read(Json& v, RunSnapshot& out) { return read_record(v, out, run_snapshot_fields, "struct RunSnapshot"); }
Fail read(Json& v, ScriptRun& out) { return read_record(v, out, script_run_fields, "struct ScriptRun"); }
Fail read(Json& v, ProjectView& out) { return read_record(v, out, project_view_fields, "struct ProjectView"); }
Fail read(Json& v, GroupMemberView& out) {
    return read_record(v, out, group_member_view_fields, "struct GroupMemberView");
}
Fail read(Json& v, GroupView& out) { return read_record(v, out, group_view_fields, "struct GroupView"); }
Fail read(Json& v, GroupMemberResult& out) {
    return read_record(v, out, group_member_result_fields, "struct GroupMemberResult");
}
Fail read(Json& v, GroupActionResult& out) {
    return read_record(v, out, group_action_result_fields, "struct GroupActionResult");
}
Fail read(Json& v, LogLine& out) { return read_record(v, out, log_line_fields, "struct LogLine"); }
Fail read(Json& v, LogBatch& out) { return read_record(v, out, log_batch_fields, "struct LogBatch"); }
Fail read(Json& v, EnvVar& out) {
    auto r = env_var_from_json(v);
    if (!r) return std::move(r.error().message);
    out = std::move(*r);
    return {};
}

Fail read(Json& v, std::optional<ScriptRun>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    ScriptRun run;
    if (auto f = read(v, run)) return f;
    out = std::move(run);
    return {};
}

}  // namespace

template <class T>
Result<T> read_value(Json& v) {
    T out{};
    if (auto f = read(v, out)) return fail(Error::invalid(std::move(*f)));
    return out;
}

template Result<RunSnapshot> read_value(Json&);
template Result<ScriptRun> read_value(Json&);
template Result<ProjectView> read_value(Json&);
template Result<GroupView> read_value(Json&);
template Result<GroupMemberView> read_value(Json&);
template Result<GroupActionResult> read_value(Json&);
template Result<GroupMemberResult> read_value(Json&);
template Result<LogLine> read_value(Json&);
template Result<LogBatch> read_value(Json&);
template Result<RunConfig> read_value(Json&);
template Result<EnvVar> read_value(Json&);
template Result<RunStatus> read_value(Json&);
template Result<BuildType> read_value(Json&);
template Result<GroupMemberOutcome> read_value(Json&);
template Result<std::vector<ProjectView>> read_value(Json&);
template Result<std::vector<GroupView>> read_value(Json&);
template Result<std::vector<RunConfig>> read_value(Json&);
template Result<std::vector<std::string>> read_value(Json&);
template Result<std::optional<ScriptRun>> read_value(Json&);

}  // namespace quorvane_core::client
