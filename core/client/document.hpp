#pragma once
// Parsing a JSON text that came from another program (control answers, MCP
// input): strict (white space only around the value), nesting limited, and
// "-0" kept a floating-point number as the record readers expect.

#include <cstddef>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "text/text.hpp"

namespace quorvane_core::client {

using text::Json;

// Deeper documents are refused: copying or dumping a very deep value
// recurses and would overflow the stack.
inline constexpr std::size_t max_json_depth = 128;

// Json error with the parser's text on any failure (syntax, depth, a number
// out of range). The text must already be valid UTF-8 for sensible errors.
Result<Json> parse_document(std::string_view text);

// The text with every bare "-0" number token (outside strings) written as
// "-0.0", so the parser does not turn it into the integer 0.
std::string fix_negative_zero(std::string_view text);

}  // namespace quorvane_core::client
