#pragma once
// The program's entry: parse, run, and turn the outcome into the exit status
// and at most one failure line.

#include <iosfwd>

namespace quorvane {

// 0 success (or help/version asked for), 1 the command failed (its text on
// `err`, or with --json the failure envelope on `out`), 2 a usage error.
int entry(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace quorvane
