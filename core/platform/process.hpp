#pragma once
// Process liveness, start markers and group membership, read from /proc directly.

#include <chrono>
#include <cstdint>
#include <string>

namespace quorvane_core::platform::imp {

// True when the process exists and is not a zombie. Never signals or trusts
// pid 0, 1 or a pid above INT32_MAX (treated as not running).
bool pid_running(uint32_t pid);
// Opaque marker proving a pid still names the same process (boot id plus the
// start time in clock ticks); empty when it cannot be read.
std::string start_marker(uint32_t pid);
// True when any process of the group (zombies excluded) is alive.
bool group_alive(uint32_t pgid);

}  // namespace quorvane_core::platform::imp
