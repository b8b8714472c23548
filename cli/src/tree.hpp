#pragma once
// The command tree of `quorvane` on CLI11, and the checks CLI11 does not make
// by itself: help for a bare command that needs a nested one, the `help`
// command, valid UTF-8, no value on a flag, `--tail` as a decimal number.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string_view>
#include <variant>

#include "cli.hpp"

namespace quorvane::cli {

inline constexpr std::string_view program_name = "quorvane";

// A parsed command, or the exit status to end with after help, the version
// line (both on `out`, status 0) or a usage error (`err`, status 2).
using ParseOutcome = std::variant<Cli, int>;

// argv[0] is only the program name of usage lines.
ParseOutcome parse_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// An optional "+", then one or more ASCII digits fitting 64 bits.
std::optional<uint64_t> parse_tail(std::string_view text);

}  // namespace quorvane::cli
