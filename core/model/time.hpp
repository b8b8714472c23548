#pragma once
// Local times as the records and log lines write them.

#include <cstdint>
#include <string>

namespace quorvane_core::model {

// RFC 3339 with fraction only when non-zero (3/6/9 digits) and ±HH:MM offset.
std::string format_rfc3339(int64_t secs, int64_t nanos, int32_t offset_secs);
// The current local time in that form.
std::string now_rfc3339();
// "%Y-%m-%d %H:%M:%S.mmm", local time, truncated to milliseconds.
std::string format_log_time(int64_t secs, int64_t nanos, int32_t offset_secs);
std::string now_log_time();

}  // namespace quorvane_core::model
