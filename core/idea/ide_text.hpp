#pragma once
// Small text rules of IDE values. White space is the Unicode White_Space
// property throughout, as in text::trim.

#include <string>
#include <string_view>
#include <vector>

namespace quorvane_core::idea {

// Each TAB, LF and CR becomes a space, each NUL is dropped, then trimmed:
// IDE values may carry line breaks (written as "&#10;") that a run must not.
std::string one_line(std::string_view s);

bool has_whitespace(std::string_view s);
// The non-empty pieces between runs of white space.
std::vector<std::string_view> split_whitespace(std::string_view s);

// Replaces every occurrence of `from` (IDE path variables such as "$PROJECT_DIR$").
void replace_all(std::string& s, std::string_view from, std::string_view to);

// Exactly four characters equal to "true" ignoring ASCII case; no trimming.
bool reads_true(std::string_view s);

}  // namespace quorvane_core::idea
