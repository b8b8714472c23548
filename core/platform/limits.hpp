#pragma once
// The program's descriptor limit: raised for the program itself (the window,
// the control server and every run's pipes share it) and given back as found
// to every child, so the projects it runs see the limit of the session that
// started the program.

#include <sys/resource.h>

#include <optional>

namespace quorvane_core::platform {

// Raises the soft RLIMIT_NOFILE to the hard limit and keeps the limit as
// found for the children (spawn restores it in each). Call once at start,
// before any thread; later calls change nothing.
void raise_descriptor_limit();

// The limit a child is given: the one raise_descriptor_limit found, none
// while it has not raised anything.
std::optional<rlimit> child_descriptor_limit();

}  // namespace quorvane_core::platform
