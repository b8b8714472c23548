/*
 * Turns one parsed JSON value into one typed value or one line of failure text. The entry point
 * read_value calls an overloaded read, and the type of the output picks the reader: scalars,
 * enumerations, maps, lists, or records walked through their field table. Nested values recurse
 * through the same overloads, and the first failure travels straight back up and is wrapped as an
 * Invalid error. Texts are moved out of the document on the way, so a document can be read once
 * only, even when the read fails.
 */
#include "client/read.hpp"

#include <charconv>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/fields.hpp"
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
    // The parser's integer test covers both signed and unsigned storage, so the two are told apart
    // next. The unsigned branch has to come first: 9223372036854775808 does not fit int64_t and
    // would wrap if fetched as one.
    if (!v.is_number_integer()) return invalid_type(v, name);  // floats included
    if (v.is_number_unsigned()) {
        uint64_t n = v.get<uint64_t>();
        if (n > static_cast<uint64_t>(std::numeric_limits<I>::max()))
            return "invalid value: " + wording(v) + ", expected " + std::string(name);
        out = static_cast<I>(n);
        return {};
    }
    int64_t n = v.get<int64_t>();
    // For a signed target the minimum is compared as int64_t; for an unsigned one anything below
    // zero is low. So -2147483649 is low for i32, and -1 is low for u32.
    bool low = std::numeric_limits<I>::is_signed ? n < static_cast<int64_t>(std::numeric_limits<I>::min()) : n < 0;
    // The test n > 0 guards the cast: -3 as uint64_t is 18446744073709551613 and would be taken
    // for a value above the maximum.
    bool high = n > 0 && static_cast<uint64_t>(n) > static_cast<uint64_t>(std::numeric_limits<I>::max());
    if (low || high) return "invalid value: " + wording(v) + ", expected " + std::string(name);
    out = static_cast<I>(n);
    return {};
}

// The output is a non-const reference, so no integer conversion applies: a field of another width,
// say uint16_t, has no reader until a line is added here. The text is the type name that failures
// print.
Fail read(Json& v, uint32_t& out) { return read_integer(v, out, "u32"); }
Fail read(Json& v, int32_t& out) { return read_integer(v, out, "i32"); }
Fail read(Json& v, uint64_t& out) { return read_integer(v, out, "u64"); }
Fail read(Json& v, int64_t& out) { return read_integer(v, out, "i64"); }

// Null clears the value; anything else must satisfy the plain reader, so a wrong type is reported
// as "expected u32" with no mention of null being allowed.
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
    // Filled aside, so the output keeps its old content if a later value is not a string. The
    // result is ordered by key, not by place in the document.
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
        // Checked before begin() is used, since an empty object has no first member to look at.
        if (v.size() != 1) return std::string("invalid value: map, expected map with a single key");
        auto it = v.begin();
        name = it.key();
        unit = &it.value();
    } else {
        return invalid_type(v, "string or map");
    }
    // The name is settled before the payload: {"Running":1} fails as an unknown variant, because
    // case counts, while {"running":1} gets as far as the payload and fails with "expected unit".
    // For a plain string unit stays null and the payload test is skipped.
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

// The order of the rows is also the order in which the unknown variant message lists the names, so
// moving a row changes that text.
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

// The enumeration is named explicitly because the compiler cannot deduce the span's element type
// from a plain array.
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

// Stops at the first bad element and drops those already read. A list of a further record type
// needs that record's reader declared above this template.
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

// Driven by the record's field table. A record starts default-constructed,
// which already holds every default the readers supply (empty texts and
// lists, false, no value).
template <class R>
Fail read_record(Json& v, R& out) {
    constexpr std::size_t N = field_count<R>;
    const std::string_view name = Fields<R>::name;
    // Work happens on a local record, so a failure halfway leaves the caller's record untouched.
    R r{};
    if (v.is_object()) {
        bool seen[N] = {};
        // A key that matches no field falls through with no failure, which is how unknown keys are
        // ignored.
        for (auto& [key, value] : v.items()) {
            Fail f;
            bool matched = false;
            for_each_field<R>([&](std::size_t i, const auto& field) {
                // Returning ends this visit only, not the walk over the fields, so matched makes
                // the remaining visits do nothing.
                if (matched || key != field.key) return;
                matched = true;
                // Cannot happen on a parsed document (it keeps one member per
                // key), but a value built otherwise may repeat one.
                if (seen[i]) {
                    f = "duplicate field `" + std::string(key) + "`";
                    return;
                }
                seen[i] = true;
                f = read(value, r.*(field.member));
            });
            if (f) return f;
        }
        // Looked at only after every member has been read, so a bad member is reported ahead of a
        // missing one. Among missing fields the first in table order is named; those not required
        // keep their default.
        Fail missing;
        for_each_field<R>([&](std::size_t i, const auto& field) {
            if (!missing && !seen[i] && field.absent == Absent::Required)
                missing = "missing field `" + std::string(field.key) + "`";
        });
        if (missing) return missing;
    } else if (v.is_array()) {
        std::size_t n = v.size();
        Fail f;
        // Elements are matched to fields by position. Past the end, fields with a default are
        // passed over, and the first one without gives the number in the message. Six elements for
        // a ProjectView therefore report length 9: fields 6 to 8 have defaults, field 9 does not.
        for_each_field<R>([&](std::size_t i, const auto& field) {
            if (f) return;
            if (i < n) {
                f = read(v[i], r.*(field.member));
            } else if (field.absent != Absent::Default) {
                // Optional pid/exitCode have no default here: null must be given.
                f = "invalid length " + std::to_string(i) + ", expected " + std::string(name) + " with " +
                    std::to_string(N) + " elements";
            }
        });
        if (f) return f;
        // Comes after the reads, so a bad element is reported ahead of surplus ones.
        if (n > N) return "invalid length " + std::to_string(n) + ", expected fewer elements in array";
    } else {
        return invalid_type(v, name);
    }
    out = std::move(r);
    return {};
}

Fail read(Json& v, RunSnapshot& out) { return read_record(v, out); }
Fail read(Json& v, ScriptRun& out) { return read_record(v, out); }
Fail read(Json& v, ProjectView& out) { return read_record(v, out); }
Fail read(Json& v, GroupMemberView& out) { return read_record(v, out); }
Fail read(Json& v, GroupView& out) { return read_record(v, out); }
Fail read(Json& v, GroupMemberResult& out) { return read_record(v, out); }
Fail read(Json& v, GroupActionResult& out) { return read_record(v, out); }
Fail read(Json& v, LogLine& out) { return read_record(v, out); }
Fail read(Json& v, LogBatch& out) { return read_record(v, out); }
Fail read(Json& v, EnvVar& out) {
    auto r = env_var_from_json(v);
    if (!r) return std::move(r.error().message);
    out = std::move(*r);
    return {};
}

// Being no template, this overload is preferred to the general optional reader, whose inner call
// sees only the readers declared before it and so could not find the one for ScriptRun.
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

// The template's body is in this file alone, so callers can link only against the types listed
// here. A new type needs a line here as well as a read overload.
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
