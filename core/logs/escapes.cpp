#include "logs/escapes.hpp"

#include <cstddef>

namespace quorvane_core::logs {

namespace {

// Where the escape sequence that starts at s[i] (an ESC) ends. A sequence
// cut short by the end of the text ends there: it goes whole.
std::size_t escape_end(const std::string& s, std::size_t i) {
    const std::size_t n = s.size();
    if (i + 1 >= n) return n;
    const auto byte = [&s](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    std::size_t j = i + 2;
    switch (s[i + 1]) {
    case '[':  // CSI: parameter bytes, intermediate bytes, one final byte
        while (j < n && byte(j) >= 0x30 && byte(j) <= 0x3F) ++j;
        while (j < n && byte(j) >= 0x20 && byte(j) <= 0x2F) ++j;
        if (j < n && byte(j) >= 0x40 && byte(j) <= 0x7E) ++j;
        return j;
    case ']':  // OSC (a window title, a hyperlink's target): up to BEL or ST (ESC '\\')
        for (; j < n; ++j) {
            if (s[j] == '\a') return j + 1;
            if (s[j] == esc && j + 1 < n && s[j + 1] == '\\') return j + 2;
        }
        return n;
    case 'P':  // DCS (tmux's pass-through, a terminal's replies)
    case 'X':  // SOS
    case '^':  // PM
    case '_':  // APC (a terminal's image protocol): each up to ST
        for (; j < n; ++j)
            if (s[j] == esc && j + 1 < n && s[j + 1] == '\\') return j + 2;
        return n;
    default:
        if (byte(i + 1) >= 0x20 && byte(i + 1) <= 0x2F) {
            // nF: a character set chosen (tput sgr0 prints ESC ( B), ESC # 8 ...
            while (j < n && byte(j) >= 0x20 && byte(j) <= 0x2F) ++j;
            if (j < n && byte(j) >= 0x30 && byte(j) <= 0x7E) ++j;
            return j;
        }
        // Two-byte sequences (ESC 7, ESC =, ESC c ...) and anything else:
        // the ESC goes with an ASCII byte after it; a character after it
        // stays whole.
        return byte(i + 1) < 0x80 ? i + 2 : i + 1;
    }
}

}  // namespace

void drop_escapes(std::string& s) {
    std::size_t at = s.find(esc);
    if (at == std::string::npos) return;
    std::size_t out = at;
    for (std::size_t i = at; i < s.size();) {
        if (s[i] == esc) {
            i = escape_end(s, i);
            continue;
        }
        s[out++] = s[i++];
    }
    s.resize(out);
}

}  // namespace quorvane_core::logs
