#pragma once
// Readers of the records that travel in control answers. Beyond the form the
// desktop writes they accept keys in any order, unknown keys, some keys left
// out, every record as an array of its values and every enumeration value as
// a one-member object. A failure is one line of text (kind Invalid) such as
// "missing field `id`" or "invalid type: null, expected struct RunSnapshot".

#include "error/error.hpp"
#include "model/records.hpp"
#include "text/text.hpp"

namespace quorvane_core::client {

using text::Json;

// Defined for RunSnapshot, ScriptRun, ProjectView, GroupView, GroupMemberView,
// GroupActionResult, GroupMemberResult, LogLine, LogBatch, RunConfig, EnvVar,
// RunStatus, BuildType, GroupMemberOutcome, std::vector of ProjectView,
// GroupView, RunConfig or std::string, and std::optional<ScriptRun> (null:
// none). The value is consumed: its texts and arrays are moved out.
template <class T>
Result<T> read_value(Json& v);

}  // namespace quorvane_core::client
