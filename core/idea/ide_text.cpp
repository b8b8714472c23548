/*
 * Normalises, splits and compares text values byte by byte. has_whitespace and split_whitespace
 * rely on white_at to decode a UTF-8 character, while one_line replaces single ASCII bytes and
 * leaves Unicode white space at the ends to text::trim.
 */
#include "idea/ide_text.hpp"

#include "paths/files.hpp"
#include "text/text.hpp"

namespace quorvane_core::idea {

namespace {

// Length of the white-space character at s[i], or 0 when there is none there.
// Invalid bytes are never white space.
std::size_t white_at(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return text::is_white_space(c) ? 1 : 0;
    // A continuation byte (0x80 to 0xBF) gets length 1 and is turned down below, which lets
    // callers advance one byte at a time through a longer character.
    std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (n == 1 || i + n > s.size()) return 0;
    if (!text::is_valid_utf8(s.substr(i, n))) return 0;
    char32_t cp = n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    // U+3000 is E3 80 80: the lead byte gives 3, the next step 0xC0, the last 0x3000.
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
    return text::is_white_space(cp) ? n : 0;
}

}  // namespace

std::string one_line(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '\0') continue;
        out.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
    }
    return std::string(text::trim(out));
}

bool has_whitespace(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (white_at(s, i) != 0) return true;
    return false;
}

std::vector<std::string_view> split_whitespace(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0, i = 0;
    while (i < s.size()) {
        std::size_t w = white_at(s, i);
        if (w == 0) { ++i; continue; }
        if (i > start) out.push_back(s.substr(start, i - start));
        i += w;
        start = i;
    }
    if (start < s.size()) out.push_back(s.substr(start));
    return out;
}

bool reads_true(std::string_view s) { return text::ascii_iequals(s, "true"); }

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = s.find(from, at)) != std::string::npos) {
        s.replace(at, from.size(), to);
        // Resuming behind the inserted text keeps a `to` that contains `from` from being expanded
        // again. `from` must not be empty, since an empty one matches everywhere and the loop
        // would not end.
        at += to.size();
    }
}

}  // namespace quorvane_core::idea
