#pragma once
// Text helpers shared by both programs. Trimming follows the Unicode
// White_Space property (input methods produce U+3000 and U+00A0), never
// std::isspace.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvane_core::text {

using Json = nlohmann::ordered_json;

// True for code points with the Unicode White_Space property.
bool is_white_space(char32_t c);

// Removes White_Space characters from both ends (the text is read as UTF-8;
// invalid bytes are never white space).
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// Length in Unicode scalar values; each invalid byte counts as one.
std::size_t char_count(std::string_view s);

bool is_valid_utf8(std::string_view s);

// Decodes UTF-8, replacing every maximal invalid subpart with one U+FFFD.
std::string utf8_lossy(std::string_view s);

// Compact JSON text; never throws on invalid UTF-8 (bytes become U+FFFD).
std::string dump(const Json& j);
// Pretty JSON text indented by two spaces, same replacement rule.
std::string dump_pretty(const Json& j);

}  // namespace quorvane_core::text
