#pragma once
// JSON forms of the records: camelCase keys in declaration order, every key
// present, absent pid/exitCode as null. text::dump() gives the compact text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "model/records.hpp"
#include "text/text.hpp"

namespace quorvane_core::model {

using text::Json;

Json to_json(const EnvVar& v);
Json to_json(const RunConfig& v);
Json to_json(const RunSnapshot& v);
Json to_json(const ScriptRun& v);
Json to_json(const ProjectView& v);
Json to_json(const GroupMemberView& v);
Json to_json(const GroupView& v);
Json to_json(const GroupMemberResult& v);
Json to_json(const GroupActionResult& v);
Json to_json(const LogLine& v);
Json to_json(const LogBatch& v);
Json to_json(const MavenHomeInfo& v);
Json to_json(const PackageVersion& v);

template <class T>
Json to_json(const std::vector<T>& list) {
    Json a = Json::array();
    for (const auto& v : list) a.push_back(to_json(v));
    return a;
}

// The same forms written straight to text, with no JSON value built first:
// byte for byte what text::dump (indent -1) or text::dump_pretty (indent 2)
// makes of to_json(v). `depth` is the level the value stands at inside an
// enclosing pretty document. The page and the control server send every list
// this way (the page lists all projects every 700 ms); the command line
// prints with it.
void append_json(std::string& out, const EnvVar& v, int indent = -1, int depth = 0);
void append_json(std::string& out, const RunConfig& v, int indent = -1, int depth = 0);
void append_json(std::string& out, const RunSnapshot& v, int indent = -1, int depth = 0);
void append_json(std::string& out, const ScriptRun& v, int indent = -1, int depth = 0);
void append_json(std::string& out, const ProjectView& v, int indent = -1, int depth = 0);
void append_json(std::string& out, const GroupMemberView& v, int indent = -1, int depth = 0);
void append_json(std::string& out, const GroupView& v, int indent = -1, int depth = 0);
void append_json(std::string& out, const GroupMemberResult& v, int indent = -1, int depth = 0);
void append_json(std::string& out, const GroupActionResult& v, int indent = -1, int depth = 0);
void append_json(std::string& out, const LogLine& v, int indent = -1, int depth = 0);
void append_json(std::string& out, const LogBatch& v, int indent = -1, int depth = 0);
void append_json(std::string& out, const MavenHomeInfo& v, int indent = -1, int depth = 0);
void append_json(std::string& out, const PackageVersion& v, int indent = -1, int depth = 0);
void append_json(std::string& out, const std::vector<ProjectView>& v, int indent = -1, int depth = 0);
void append_json(std::string& out, const std::vector<GroupView>& v, int indent = -1, int depth = 0);
void append_json(std::string& out, const std::vector<RunConfig>& v, int indent = -1, int depth = 0);
void append_json(std::string& out, const std::vector<std::string>& v, int indent = -1, int depth = 0);
// None is written as null.
void append_json(std::string& out, const std::optional<ScriptRun>& v, int indent = -1, int depth = 0);
// A JSON string of `s`, escaped as text::dump escapes it.
void append_json_string(std::string& out, std::string_view s);

template <class T>
std::string to_json_text(const T& v) {
    std::string out;
    append_json(out, v);
    return out;
}

// Readers. Failures are ErrorKind::Json carrying the reader's text, e.g.
// "missing field `id`", "invalid type: null, expected a string".
Result<RunConfig> run_config_from_json(const Json& v);
Result<EnvVar> env_var_from_json(const Json& v);
// The text form kept in the store; errors end with " at line L column C" and
// a repeated key fails with "duplicate field `k`".
Result<std::vector<EnvVar>> env_vars_from_text(std::string_view text);
// How a reader's type error shows the value it found: null, boolean `true`,
// integer `1`, floating point `1.5`, string "x", sequence, map.
std::string json_found(const Json& v);
// "invalid type: {found}, expected {expected}".
std::string json_invalid_type(const Json& v, std::string_view expected);

// Compact text of an env var list (the store's column).
std::string env_vars_to_text(const std::vector<EnvVar>& vars);

}  // namespace quorvane_core::model
