#pragma once
// The answers as the desktop writes them, read straight from the text into
// the records with no JSON value built in between: a 50-project list is most
// of a status command's own time otherwise. Only plain forms are taken (each
// known key once, values of their own kind, integers in range, enumerations
// by name); on anything else the reader gives up and the general path
// (parse_document, then read_value) decides, with its texts. Whatever this
// reader returns, the general path returns too.

#include <optional>
#include <string_view>

namespace quorvane_core::client {

// Defined for RunSnapshot, ScriptRun, ProjectView, GroupView, GroupActionResult,
// LogBatch and std::vector of ProjectView and GroupView. `text` is one JSON
// value, already known to be valid UTF-8.
template <class T>
std::optional<T> read_direct(std::string_view text);

// The same for the `data` of a whole answer {"ok":true,"data":…}.
template <class T>
std::optional<T> read_answer_direct(std::string_view text);

}  // namespace quorvane_core::client
