/*
 * Helpers for UTF-8 text, ASCII case, number parsing, JSON output and a search for many needles at
 * once. Trimming, counting, validation and repair all step through the text with decode_at, and
 * differ in what they do with invalid bytes. The search packs its usable needles together, scans
 * sixteen start positions at a time and maps the hits back to the caller's numbering. Functions
 * that return a string_view point into their argument, so the argument's storage must outlive the
 * result.
 */
#include "text/text.hpp"

#include <algorithm>
#include <cstring>

namespace quorvane_core::text {

// The code points with Unicode's White_Space property. Zero-width space (U+200B) and the byte
// order mark (U+FEFF) are not among them.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it starts a maximal
// invalid subpart; `cp` receives the code point. `bad_len` receives the length
// of that maximal invalid subpart (at least 1).
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& cp, std::size_t& bad_len) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    bad_len = 1;
    if (c < 0x80) { cp = c; return 1; }
    std::size_t need;
    // Bounds for the first continuation byte, narrowed for four leads: E0 and F0 to refuse
    // overlong forms, ED to refuse surrogates, F4 to refuse values above U+10FFFF. Later
    // continuation bytes use the full 80 to BF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) { need = 1; cp = c & 0x1F; }
    else if (c == 0xE0) { need = 2; lo = 0xA0; cp = c & 0x0F; }
    else if (c >= 0xE1 && c <= 0xEC) { need = 2; cp = c & 0x0F; }
    else if (c == 0xED) { need = 2; hi = 0x9F; cp = c & 0x0F; }
    else if (c >= 0xEE && c <= 0xEF) { need = 2; cp = c & 0x0F; }
    else if (c == 0xF0) { need = 3; lo = 0x90; cp = c & 0x07; }
    else if (c >= 0xF1 && c <= 0xF3) { need = 3; cp = c & 0x07; }
    else if (c == 0xF4) { need = 3; hi = 0x8F; cp = c & 0x07; }
    else return 0;
    // E2 82 AC gives 2, then 130, then 8364 (U+20AC), and returns 3. E2 82 41 stops at k = 2, so
    // it returns 0 with bad_len 2, and cp holds only a partial value that must not be used.
    std::size_t k = 1;
    for (; k <= need; ++k) {
        if (i + k >= s.size()) break;
        unsigned char t = b(i + k);
        unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (t < l || t > h) break;
        cp = (cp << 6) | (t & 0x3F);
    }
    if (k > need) return need + 1;
    bad_len = k;  // the lead byte plus the continuation bytes that fitted
    return 0;
}

}  // namespace

std::string_view trim_start(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp;
        std::size_t bad;
        std::size_t n = decode_at(s, i, cp, bad);
        // Invalid bytes are not white space, so trimming stops at them and keeps them.
        if (n == 0 || !is_white_space(cp)) break;
        i += n;
    }
    return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
    // Walk forward, remembering where the trailing run of white space began.
    std::size_t i = 0, keep = 0;
    while (i < s.size()) {
        char32_t cp;
        std::size_t bad;
        std::size_t n = decode_at(s, i, cp, bad);
        if (n == 0) { i += bad; keep = i; continue; }
        i += n;
        // For "a b  " keep becomes 1 after the a, stays there over the space, becomes 3 after the
        // b and remains 3. Text of white space alone leaves it at 0, an empty result.
        if (!is_white_space(cp)) keep = i;
    }
    return s.substr(0, keep);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::size_t char_count(std::string_view s) {
    std::size_t i = 0, count = 0;
    while (i < s.size()) {
        char32_t cp;
        std::size_t bad;
        std::size_t n = decode_at(s, i, cp, bad);
        // An invalid sequence advances by one byte, not by bad_len, so each of its bytes counts:
        // E2 82 41 counts as 3, while utf8_lossy turns it into 2 characters.
        i += n ? n : 1;
        ++count;
    }
    return count;
}

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        // Runs of ASCII, most of any text here, eight bytes at a time.
        for (; i + 8 <= s.size(); i += 8) {
            uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            // The mask picks the top bit of each of the eight bytes; one that is set means a byte
            // outside ASCII, which the code below handles.
            if (w & 0x8080808080808080ULL) break;
        }
        // The loop above may have consumed the whole text, and s[i] must not be read then.
        if (i == s.size()) break;
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp;
        std::size_t bad;
        std::size_t n = decode_at(s, i, cp, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp;
        std::size_t bad;
        std::size_t n = decode_at(s, i, cp, bad);
        // One replacement character (U+FFFD) stands for a whole invalid subpart. It takes three
        // bytes, so the result can outgrow the reserved size.
        if (n) { out.append(s.substr(i, n)); i += n; }
        else { out.append("\xEF\xBF\xBD"); i += bad; }
    }
    return out;
}

// The replace handler writes U+FFFD for invalid UTF-8 in strings, where the library's default
// would throw. An indent of -1 gives a single line, and false leaves non-ASCII text unescaped.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string dump_pretty(const Json& j) { return j.dump(2, ' ', false, Json::error_handler_t::replace); }

namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Length of the UTF-8 sequence starting at s[i], or 1 for an invalid byte,
// matching how char_count counts.
std::size_t seq_len(std::string_view s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 1;
    // The lead byte's bit pattern alone would accept overlong forms and surrogates, such as C0 80
    // or ED A0 80; this check makes them count byte by byte.
    if (!is_valid_utf8(s.substr(i, n))) return 1;
    return n;
}

}  // namespace

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upper(c);
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool ascii_istarts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && ascii_iequals(s.substr(0, prefix.size()), prefix);
}

std::string_view first_chars(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    // Cuts only between characters: the first 2 of "aéb" take 3 bytes. With n beyond the end, the
    // whole text is returned.
    for (std::size_t k = 0; k < n && i < s.size(); ++k) i += seq_len(s, i);
    return s.substr(0, i);
}

std::optional<uint64_t> parse_u64(std::string_view digits, bool plus) {
    // Drops one sign at most; "+" alone and "++1" are both refused.
    if (plus && !digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    uint64_t v = 0;
    constexpr uint64_t max = UINT64_MAX;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t d = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so v never wraps. At v = 1844674407370955161 a final 5 gives
        // exactly the maximum and passes, while a 6 lowers the limit to 1844674407370955160 and is
        // refused.
        if (v > (max - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

namespace {

// Sixteen bytes: what SSE2 (every x86-64) and NEON hold in one register.
using Bytes = unsigned char __attribute__((vector_size(16)));
using Hits = signed char __attribute__((vector_size(16)));  // what comparing Bytes gives

[[gnu::always_inline]] inline bool any_set(const Hits& v) {
    uint64_t w[2];
    std::memcpy(w, &v, 16);
    return (w[0] | w[1]) != 0;
}

// The caller must ensure that needle.size() bytes are readable at p.
bool starts_at(const char* p, std::string_view needle) {
    return p[0] == needle[0] && std::memcmp(p, needle.data(), needle.size()) == 0;
}

// occurring() for `count` needles (1 to 64), none empty, none longer than
// `size`. Candidates are the places where a needle's first and last bytes
// both stand; they are rare, so only those are compared byte by byte. `N`,
// when not 0, is `count` known in advance, which keeps the needles' bytes in
// registers.
template <std::size_t N>
[[gnu::always_inline]] inline uint64_t scan_n(const char* p, std::size_t size, const std::string_view* needles,
                                              std::size_t count) {
    if constexpr (N != 0) count = N;
    Bytes first[N ? N : 64], last[N ? N : 64];
    std::size_t offset[N ? N : 64];
    std::size_t reach = 0;  // the longest needle's last byte
    for (std::size_t k = 0; k < count; ++k) {
        offset[k] = needles[k].size() - 1;
        for (std::size_t j = 0; j < 16; ++j) {
            first[k][j] = static_cast<unsigned char>(needles[k][0]);
            last[k][j] = static_cast<unsigned char>(needles[k][offset[k]]);
        }
        reach = std::max(reach, offset[k]);
    }
    // Shifting a 64-bit value by 64 is undefined, so a full set of needles gets its own case.
    // Three needles give 7.
    const uint64_t all = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    uint64_t found = 0;
    auto check = [&](std::size_t from, std::size_t to) {  // starts [from, to)
        for (std::size_t k = 0; k < count; ++k) {
            if (found >> k & 1) continue;
            // One past the last start at which the needle still fits. The subtraction cannot wrap,
            // because no needle is longer than size.
            std::size_t end = std::min(to, size - needles[k].size() + 1);
            for (std::size_t i = from; i < end; ++i)
                if (starts_at(p + i, needles[k])) {
                    found |= uint64_t{1} << k;
                    break;
                }
        }
    };
    std::size_t i = 0;
    // Leaves room for the furthest load, at i + reach. With size 40 and a longest needle of 5
    // bytes, blocks start at 0 and 16; the starts from 32 on go to the final check.
    for (; i + 16 + reach <= size && found != all; i += 16) {
        Bytes a;
        std::memcpy(&a, p + i, 16);
        Hits hit{};
        for (std::size_t k = 0; k < count; ++k) {
            Bytes b;
            std::memcpy(&b, p + i + offset[k], 16);
            // Lane j is set when a needle's first byte stands at i + j and its last byte at the
            // matching distance. The lanes of all needles are merged, so a hit says where to look
            // closer, not which needle matched.
            hit |= (a == first[k]) & (b == last[k]);
        }
        if (any_set(hit)) check(i, i + 16);
    }
    // Covers the starts that no full block could, which is the entire text when it is short.
    if (found != all) check(i, size);
    return found;
}

uint64_t scan(const char* p, std::size_t size, const std::string_view* needles, std::size_t count) {
    // Small counts get a version with the count fixed at compile time; larger ones use the general
    // version.
    switch (count) {
    case 1: return scan_n<1>(p, size, needles, count);
    case 2: return scan_n<2>(p, size, needles, count);
    case 3: return scan_n<3>(p, size, needles, count);
    case 4: return scan_n<4>(p, size, needles, count);
    default: return scan_n<0>(p, size, needles, count);
    }
}

}  // namespace

uint64_t occurring(std::string_view hay, std::span<const std::string_view> needles) {
    uint64_t found = 0;
    std::string_view searched[64];
    std::size_t bits[64];
    std::size_t count = 0;
    for (std::size_t k = 0; k < needles.size(); ++k) {
        // The result has 64 bits, one for each needle, so needles past the 64th are not looked at.
        if (k >= 64) break;
        // An empty needle occurs in any text, even an empty one.
        if (needles[k].empty()) {
            found |= uint64_t{1} << k;
            continue;
        }
        // scan_n relies on this: a needle longer than the text would make its last start wrap.
        if (needles[k].size() > hay.size()) continue;
        searched[count] = needles[k];
        bits[count++] = k;
    }
    if (count == 0) return found;
    uint64_t hits = scan(hay.data(), hay.size(), searched, count);
    for (std::size_t j = 0; j < count; ++j)
        if (hits >> j & 1) found |= uint64_t{1} << bits[j];
    return found;
}

}  // namespace quorvane_core::text
