#pragma once
// Printing a command's result: with --json the pretty success envelope,
// otherwise a few plain lines for people and for grep/cut.

#include <iosfwd>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "model/records.hpp"
#include "text/text.hpp"

namespace quorvane::output {

namespace model = quorvane_core::model;
using quorvane_core::text::Json;

std::string_view status_label(model::RunStatus s);
std::string_view outcome_label(model::GroupMemberOutcome o);

// {"ok": true, "data": …} in the pretty layout, then a line feed.
void success_envelope(std::ostream& out, const Json& data);
// {"ok":false,"error":"…"} compact, non-ASCII as is, then a line feed.
void failure_envelope(std::ostream& out, std::string_view message);

void project_list(std::ostream& out, bool json, const std::vector<model::ProjectView>& list);
void group_list(std::ostream& out, bool json, const std::vector<model::GroupView>& groups,
                const std::vector<model::ProjectView>& projects);
void config_list(std::ostream& out, bool json, const std::vector<model::RunConfig>& list);
void profile_list(std::ostream& out, bool json, const std::vector<std::string>& list);
void status(std::ostream& out, bool json, const model::ProjectView& project, const model::RunSnapshot& run);
void forget(std::ostream& out, bool json, const model::ProjectView& project, const model::RunSnapshot& run);
void group_action(std::ostream& out, bool json, const model::GroupActionResult& result);
void log_lines(std::ostream& out, bool json, const model::LogBatch& batch);

// The text forms shared by several commands.
void print_status(std::ostream& out, const model::ProjectView& project, const model::RunSnapshot& run);
void print_group_action(std::ostream& out, const model::GroupActionResult& result);

}  // namespace quorvane::output
