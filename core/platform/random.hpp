#pragma once
// Randomness from the kernel's CSPRNG, for identifiers and tokens.

#include <span>
#include <string>

#include "error/error.hpp"

namespace quorvane_core::platform {

// Fills `out` completely. Io when the kernel cannot supply randomness.
Status fill_random(std::span<unsigned char> out);

// A random version-4 UUID in its simple form: 32 lower-case hex digits.
Result<std::string> random_uuid();

}  // namespace quorvane_core::platform
