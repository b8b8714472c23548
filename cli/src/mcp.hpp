#pragma once
// The `mcp` command: an MCP tool server speaking JSON-RPC 2.0 with one message
// per line on standard input and output. Problems in a request are answered
// on the wire; only a failure to read input or to write a reply ends the loop.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string_view>

#include "error/error.hpp"
#include "mcp_desk.hpp"
#include "text/text.hpp"

namespace quorvane::mcp {

using quorvane_core::Status;
using quorvane_core::text::Json;

// Deepest nesting of arrays and objects accepted in a request. The parser
// itself copes with any depth, but copying and writing values recurse, so
// outside input must not choose the depth.
inline constexpr int max_depth = 128;
// Longest request line kept; a longer one is answered as unparsable.
inline constexpr std::size_t max_line_bytes = std::size_t{16} << 20;

// Answers the requests of `in` on `out` until the end of input (success).
// Fails with Io when a line cannot be read or is not UTF-8, with Json when a
// reply cannot be written, with Io when its line end or flush fails.
Status serve(std::istream& in, std::ostream& out, Operations& desk);

// serve() on the process's standard input and output with the live desk.
Status serve_stdio();

// The `mcp` command as a whole: ignores SIGPIPE (a client that closes its end
// gets a write failure, not a dead server), runs serve_stdio and prints a
// failure's display text on standard error. Returns the exit status: 0 at the
// end of input, 1 after a failure.
int run_stdio();

// One request line (already known to be UTF-8) → its reply, or none for a
// line that gets no answer (blank line, notification).
std::optional<Json> handle_line(std::string_view line, Operations& desk);

Json initialize(const Json& params);
Json rpc_ok(const Json& id, Json result);
Json rpc_error(const Json& id, int32_t code, std::string_view message);

}  // namespace quorvane::mcp
