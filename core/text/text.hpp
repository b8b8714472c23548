#pragma once
// Text helpers shared by both programs. Trimming follows the Unicode
// White_Space property (input methods produce U+3000 and U+00A0), never
// std::isspace.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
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

// A decimal number of digits only (no sign, no space); none when empty,
// holding anything else, or beyond 64 bits. With `plus`, one leading '+' is
// allowed.
std::optional<uint64_t> parse_u64(std::string_view digits, bool plus = false);

// ASCII letters only change case; every other byte stays as it is.
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);
bool ascii_istarts_with(std::string_view s, std::string_view prefix);

// The first `n` Unicode scalar values of s (an invalid byte counts as one).
std::string_view first_chars(std::string_view s, std::size_t n);

// Which of `needles` occur in `hay` (bit i for needles[i]). Made for
// scanning a large text once for all of them: the places where a needle's
// first and last bytes both stand are found 16 bytes at a time, so a common
// first byte ("F" of "FAIL" in every "INFO") costs no call per occurrence,
// as a memchr-based search does. Only the first 64 needles are looked for.
uint64_t occurring(std::string_view hay, std::span<const std::string_view> needles);

}  // namespace quorvane_core::text
