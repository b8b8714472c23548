#pragma once
// Pure rules over the records: defaults, output classification, single-line checks.

#include <string>
#include <string_view>

#include "error/error.hpp"
#include "model/records.hpp"

namespace quorvane_core::model {

std::string default_ready_mode();  // "auto"

enum class OutputClass { None, Started, StartFailure };
OutputClass classify_output(std::string_view line);
// Every line classify_output does not answer None with holds one of these,
// so text without them needs no classifying.
inline constexpr std::string_view output_markers[] = {"FAIL", "Started "};

// Invalid "{label}不能包含换行" at the first NUL, LF or CR.
Status reject_control_chars(std::string_view label, std::string_view text);

}  // namespace quorvane_core::model
