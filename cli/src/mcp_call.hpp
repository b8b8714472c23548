#pragma once
// `tools/call`: checks the tool name and its arguments, resolves project,
// group and configuration names through the desk, runs one desk operation and
// shapes the answer as an MCP tool result.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "mcp_desk.hpp"
#include "model/records.hpp"
#include "text/text.hpp"

namespace quorvane::mcp {

using quorvane_core::text::Json;

// Only a missing or unknown tool name is a JSON-RPC error (Rpc); everything
// else that goes wrong inside a tool is answered as a result with isError.
struct Failure {
    enum class Kind { Rpc, Tool };
    Kind kind = Kind::Tool;
    int32_t code = 0;  // Rpc only
    std::string message;

    static Failure rpc(int32_t code, std::string message) { return {Kind::Rpc, code, std::move(message)}; }
    static Failure tool(std::string message) { return {Kind::Tool, 0, std::move(message)}; }
    static Failure from(const quorvane_core::Error& e) { return tool(e.display()); }
};

template <class T>
using Outcome = std::expected<T, Failure>;

// Longest text argument accepted, in Unicode scalar values after trimming.
inline constexpr std::size_t max_text_chars = 500;

Outcome<Json> call_tool(Operations& desk, const Json& params);

// Argument readers; `args` is the arguments object.
Outcome<std::string> require_text(const Json& args, std::string_view name, std::string_view hint);
Outcome<std::optional<std::string>> optional_text(const Json& args, std::string_view name);
Outcome<uint64_t> tail_arg(const Json& args);

Outcome<model::ProjectView> find(Operations& desk, std::string_view text);
Outcome<model::GroupView> find_group(Operations& desk, std::string_view text);

struct Target {
    std::string project_id;
    std::optional<std::string> config_id;
};
// Reads `project` (resolved) and the optional `config` (resolved against the
// project's configurations when given).
Outcome<Target> target(Operations& desk, const Json& args);

// {"content":[{"type":"text","text":…}],"isError":…}
Json tool_ok(const Json& result);
Json tool_err(std::string_view message);

}  // namespace quorvane::mcp
