#pragma once
// The `mcp` command: an MCP tool server speaking line-delimited JSON-RPC 2.0
// on standard input and output.

namespace quorvane::mcp {

// Serves standard input and output until the end of input. Returns the exit
// status of the command: 0 at the end of input, 1 after a read or write
// failure (its display text already printed on standard error).
int run_stdio();

}  // namespace quorvane::mcp
