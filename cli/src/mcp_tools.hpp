#pragma once
// The fixed catalogue of tools that `tools/list` offers. The schemas describe
// the arguments for the assistant; the checks that apply are in mcp_call.

#include <string>
#include <string_view>
#include <vector>

#include "text/text.hpp"

namespace quorvane::mcp {

using quorvane_core::text::Json;

// {"type":"object","properties":{…},"required":[…],"additionalProperties":false};
// properties list the required names first, then the optional ones.
Json schema(const std::vector<std::string_view>& required, const std::vector<std::string_view>& optional);

// {"name":…,"description":…,"inputSchema":…}
Json tool(std::string_view name, std::string_view description, Json input_schema);

// The fifteen tool definitions in catalogue order (a fresh array each call).
Json tool_defs();

// True when `name` is exactly one of the catalogue's names.
bool is_tool_name(std::string_view name);

}  // namespace quorvane::mcp
