#pragma once
// The program's descriptor limit: raised for the program itself (the window,
// the control server and every run's pipes share it) and given back as found
// to every child, so the projects it runs see the limit of the session that
// started the program (under the hard limit as it is at the child's start,
// which may since have been lowered).

#include <sys/resource.h>

#include <optional>

namespace quorvane_core::platform {

// Raises the soft RLIMIT_NOFILE to the hard limit and keeps the limit as
// found for the children (spawn restores it in each). Call once at start,
// before any thread; later calls change nothing.
void raise_descriptor_limit();

// The limit raise_descriptor_limit found, none while it has not raised
// anything (the children then simply inherit this process's limit).
std::optional<rlimit> child_descriptor_limit();

// The limit a child is given when this process found `found` and its limit
// is `now`: the soft limit as found, under the current hard limit, which may
// have been lowered since (a child cannot raise it back). No allocation, no
// call: fit for a child between fork and exec.
constexpr rlimit limit_for_child(const rlimit& found, const rlimit& now) {
    return {found.rlim_cur < now.rlim_max ? found.rlim_cur : now.rlim_max, now.rlim_max};
}

}  // namespace quorvane_core::platform
