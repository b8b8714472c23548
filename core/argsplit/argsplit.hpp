#pragma once
// Turns a terminal-style argument line into arguments (no shell involved) and
// a program with arguments back into a line shown to people.

#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"

namespace quorvane_core::argsplit {

// Invalid "参数引号没有闭合" when a quote is left open.
Result<std::vector<std::string>> split_args(std::string_view line);
std::string quote_display(std::string_view arg);
std::string display_command(std::string_view program, const std::vector<std::string>& args);

}  // namespace quorvane_core::argsplit
