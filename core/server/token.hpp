#pragma once
// The bearer token of one server start.

#include <string>

#include "error/error.hpp"

namespace quorvane_core::server {

// 64 lower-case hex digits: the simple forms of two random version-4 UUIDs,
// drawn from the kernel's CSPRNG. Io when the kernel cannot supply randomness.
Result<std::string> make_token();

}  // namespace quorvane_core::server
