#pragma once
// The thread that notices a child's end and reaps it.

#include <cstdint>
#include <functional>
#include <optional>

#include <sys/types.h>

namespace quorvane_core::process {

// Starts the thread "quorvane-wait". It waits for the child to end without
// reaping it (so its pid cannot be handed out again yet), calls `on_ended`,
// then reaps it by its own pid and calls `on_exit` with the exit code (only
// for a normal exit; none after a signal or a failed wait).
bool spawn_waiter(pid_t pid, std::function<void()> on_ended,
                  std::function<void(std::optional<int32_t>)> on_exit);

// The same steps on the calling thread.
std::optional<int32_t> wait_and_reap(pid_t pid, const std::function<void()>& on_ended);

}  // namespace quorvane_core::process
