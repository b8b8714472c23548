#pragma once
// Detached worker threads whose faults can never end the process.

#include <functional>
#include <string>

namespace quorvane_core::process {

// Starts `body` on a detached thread named `name` (at most 15 characters;
// empty for none). An exception thrown by the body is swallowed. False when
// the thread could not be created; the body then never runs.
bool start_detached(std::string name, std::move_only_function<void()> body);

}  // namespace quorvane_core::process
