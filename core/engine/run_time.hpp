#pragma once
// Reading back the RFC 3339 times the records hold.

#include <cstdint>
#include <optional>
#include <string_view>

#include "model/records.hpp"

namespace quorvane_core::engine {

// Whole seconds since the epoch (the fraction dropped) of an RFC 3339 text
// with "Z" or a ±HH:MM offset and any number of fraction digits.
std::optional<int64_t> parse_rfc3339_seconds(std::string_view text);

// Whole seconds from `started_at` to now; 0 unless the run is starting,
// running or stopping, the time can be read and it is not in the future.
uint64_t uptime(std::string_view started_at, model::RunStatus status);
uint64_t uptime_at(std::string_view started_at, model::RunStatus status, int64_t now_seconds);

}  // namespace quorvane_core::engine
