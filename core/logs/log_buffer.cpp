#include "logs/log_buffer.hpp"

#include "logs/escapes.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "model/time.hpp"
#include "text/text.hpp"

namespace quorvane_core::logs {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool contains_ascii_nocase(std::string_view hay, std::string_view needle) {
    auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                          [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
    return it != hay.end();
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

// Byte offset just after the first `n` scalar values of valid UTF-8, or npos
// when the text has no more than `n`.
std::size_t cut_offset(std::string_view s, std::size_t n) {
    if (s.size() <= n) return std::string_view::npos;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (chars == n) return i;
        ++chars;
    }
    return std::string_view::npos;
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::size_t pos = s.find(from);
    if (pos == std::string::npos) return;
    std::string out;
    out.reserve(s.size());
    std::size_t start = 0;
    while (pos != std::string::npos) {
        out.append(s, start, pos - start);
        out.append(to);
        start = pos + from.size();
        pos = s.find(from, start);
    }
    out.append(s, start, std::string::npos);
    s = std::move(out);
}

}  // namespace

bool is_valid_utf8_fast(std::string_view s) {
    // Plain ASCII, the usual case, is checked eight bytes at a time.
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        if (w & 0x8080808080808080ULL) return text::is_valid_utf8(s.substr(i));
    }
    for (; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80) return text::is_valid_utf8(s.substr(i));
    return true;
}

namespace {

// The usual text, plain ASCII without a CR or an ESC, is recognised in one
// pass 64 bytes at a time (the compiler's vectors map to SSE2 or NEON).
bool plain_ascii_without_cr(std::string_view s) {
    using Bytes = unsigned char __attribute__((vector_size(16)));
    const char* p = s.data();
    std::size_t n = s.size();
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        Bytes v[4];
        std::memcpy(v, p + i, 64);
        auto bad = (v[0] >= 0x80) | (v[0] == '\r') | (v[0] == esc) | (v[1] >= 0x80) | (v[1] == '\r') |
                   (v[1] == esc) | (v[2] >= 0x80) | (v[2] == '\r') | (v[2] == esc) | (v[3] >= 0x80) |
                   (v[3] == '\r') | (v[3] == esc);
        uint64_t halves[2];
        std::memcpy(halves, &bad, 16);
        if (halves[0] | halves[1]) return false;
    }
    for (; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80 || p[i] == '\r' || p[i] == esc) return false;
    return true;
}

}  // namespace

void clean_in_place(std::string& s, std::span<const std::string> masks) {
    if (!plain_ascii_without_cr(s)) {
        // Colour codes (Maven writes them even into a pipe), titles and
        // links go before a mask or a level is looked for: either may
        // stand between them.
        drop_escapes(s);
        if (!is_valid_utf8_fast(s)) s = text::utf8_lossy(s);
        if (s.find('\r') != std::string::npos) std::erase(s, '\r');
    }
    for (const std::string& m : masks)
        if (!m.empty() && s.find(m) != std::string::npos && hides_mask(m)) replace_all(s, m, "***");
    if (std::size_t cut = cut_offset(s, max_text_chars); cut != std::string_view::npos) {
        s.resize(cut);
        s += "…";
    }
}

bool plain_text(std::string_view bytes) { return plain_ascii_without_cr(bytes); }

bool hides_mask(std::string_view mask) { return !mask.empty() && text::char_count(mask) >= min_mask_chars; }

std::string clean_text(std::string_view text, std::span<const std::string> masks) {
    std::string s(text);
    clean_in_place(s, masks);
    return s;
}

namespace {

// Bit i is set where p[i] may start a level: p[i - 1] is a blank and p[i]
// an ASCII capital (a superset of the five initials that costs fewer
// steps). p[-1..16) must be readable.
[[gnu::always_inline]] inline uint32_t level_starts16(const char* p) {
#if defined(__SSE2__)
    __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
    __m128i from_a = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('A'));
    __m128i capital = _mm_cmpeq_epi8(_mm_min_epu8(from_a, _mm_set1_epi8('Z' - 'A')), from_a);
    return static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(before, _mm_set1_epi8(' ')), capital)));
#else
    uint32_t m = 0;
    for (int i = 0; i < 16; ++i) m |= static_cast<uint32_t>(p[i - 1] == ' ' && p[i] >= 'A' && p[i] <= 'Z') << i;
    return m;
#endif
}

}  // namespace

namespace {

constexpr std::string_view levels[] = {"ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
constexpr int no_level = 5;

// The rank of the level spelled at d[p] (no_level for none); the five
// levels start with five different letters.
[[gnu::always_inline]] inline int rank_at(const char* d, std::size_t n, std::size_t p) {
    auto is = [d, n, p](std::string_view w) { return n - p >= w.size() && std::memcmp(d + p, w.data(), w.size()) == 0; };
    switch (d[p]) {
    case 'E': return is(levels[0]) ? 0 : no_level;
    case 'W': return is(levels[1]) ? 1 : no_level;
    case 'I': return is(levels[2]) ? 2 : no_level;
    case 'D': return is(levels[3]) ? 3 : no_level;
    case 'T': return is(levels[4]) ? 4 : no_level;
    default: return no_level;
    }
}

// Lowers `best` by the candidates in `m` (bit i: position base + i, after a
// blank and a capital). Away from the start a level needs a blank or TAB
// after it; the earliest level in the fixed order wins.
[[gnu::always_inline]] inline void try_starts(const char* d, std::size_t n, uint64_t m, std::size_t base, int& best) {
    for (; m != 0 && best != 0; m &= m - 1) {
        std::size_t p = base + static_cast<std::size_t>(__builtin_ctzll(m));
        int r = rank_at(d, n, p);
        if (r >= best) continue;
        std::size_t end = p + levels[r].size();
        if (end < n && (d[end] == ' ' || d[end] == '\t')) best = r;
    }
}

std::string_view level_name(int best) { return best == no_level ? std::string_view("UNKNOWN") : levels[best]; }

}  // namespace

std::string_view level_of(std::string_view text) {
    // One pass, sixteen bytes at a time, for the places where a blank is
    // followed by a capital, instead of a search per level: this runs for
    // every captured line. At the start a level needs nothing after it.
    const char* d = text.data();
    std::size_t n = text.size();
    int best = n == 0 ? no_level : rank_at(d, n, 0);
    std::size_t base = 1;
    for (; base + 16 <= n && best != 0; base += 16)
        if (uint32_t m = level_starts16(d + base)) try_starts(d, n, m, base, best);
    if (base < n && best != 0) {
        // The last bytes: read as the sixteen that end the text, or copied
        // out when the text is shorter than that.
        std::size_t left = n - base;
        if (n >= 17) {
            try_starts(d, n, level_starts16(d + n - 16) >> (16 - left), base, best);
        } else {
            char tail[32] = {};
            std::memcpy(tail, d + base - 1, left + 1);
            try_starts(d, n, level_starts16(tail + 1) & ((1u << left) - 1), base, best);
        }
    }
    return level_name(best);
}

bool ReadScan::scan(std::string_view bytes) {
    bytes_ = bytes;
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    starts_.assign(n / 64 + 1, 0);
    bool plain = true;
    std::size_t i = 0;
    // The first byte has no blank before it within the read: a line that
    // begins there is looked at from its start anyway.
    auto scalar = [&](std::size_t k) {
        unsigned char c = static_cast<unsigned char>(p[k]);
        if (c >= 0x80 || c == '\r' || c == esc) plain = false;
        if (k > 0 && p[k - 1] == ' ' && c >= 'A' && c <= 'Z') starts_[k / 64] |= uint64_t{1} << (k % 64);
    };
    for (; i < n && i < 64; ++i) scalar(i);
#if defined(__SSE2__)
    __m128i odd = _mm_setzero_si128();
    for (; i + 64 <= n; i += 64) {
        uint64_t word = 0;
        for (int k = 0; k < 4; ++k) {
            const char* q = p + i + 16 * k;
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            odd = _mm_or_si128(odd, _mm_or_si128(v, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                                                   _mm_cmpeq_epi8(v, _mm_set1_epi8(esc)))));
            word |= static_cast<uint64_t>(level_starts16(q)) << (16 * k);
        }
        starts_[i / 64] = word;
    }
    // A byte above 0x7F, or a CR or ESC (all bits set), leaves its top bit in `odd`.
    if (_mm_movemask_epi8(odd) != 0) plain = false;
#endif
    for (; i < n; ++i) scalar(i);
    return plain;
}

std::string_view ReadScan::level_of(std::string_view line) const {
    const char* d = line.data();
    std::size_t n = line.size();
    if (n == 0) return level_name(no_level);
    int best = rank_at(d, n, 0);
    // Candidates at offsets [from, to) of the read, from the second byte of the line on.
    std::size_t from = static_cast<std::size_t>(d - bytes_.data()) + 1;
    std::size_t to = from - 1 + n;
    for (std::size_t w = from / 64; w * 64 < to && best != 0; ++w) {
        uint64_t m = starts_[w];
        std::size_t lo = w * 64;
        if (lo < from) m &= ~uint64_t{0} << (from - lo);
        if (to - lo < 64) m &= (uint64_t{1} << (to - lo)) - 1;
        if (m) try_starts(d, n, m, lo - (from - 1), best);
    }
    return level_name(best);
}

const std::string& LogClock::now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    int64_t msec = ts.tv_nsec / 1'000'000;
    if (ts.tv_sec == sec_ && msec == msec_) return text_;
    if (ts.tv_sec == sec_ && text_.size() >= 3) {
        // Same second: only the millisecond digits change.
        std::size_t n = text_.size();
        text_[n - 3] = static_cast<char>('0' + msec / 100);
        text_[n - 2] = static_cast<char>('0' + msec / 10 % 10);
        text_[n - 1] = static_cast<char>('0' + msec % 10);
    } else {
        tm local{};
        time_t t = ts.tv_sec;
        int32_t offset = localtime_r(&t, &local) ? static_cast<int32_t>(local.tm_gmtoff) : 0;
        text_ = model::format_log_time(ts.tv_sec, ts.tv_nsec, offset);
        sec_ = ts.tv_sec;
    }
    msec_ = msec;
    return text_;
}

const model::LogLine& LogBuffer::push(std::string_view stream, std::string_view text,
                                      std::span<const std::string> masks) {
    return push(stream, text, masks, clock_.now());
}

namespace {

// A plain copy while the length stays, the usual case for a slot's time
// stamp, stream and level and for lines of one width; assign's general path
// costs more than the copy itself. Short texts are copied inline, as two
// overlapping words.
[[gnu::always_inline]] inline void set(std::string& s, std::string_view v) {
    std::size_t n = v.size();
    if (s.size() != n) {
        s.assign(v);
        return;
    }
    char* d = s.data();
    const char* f = v.data();
    // Every branch reads all it copies before it writes, as memmove does.
    if (n > 32) {
        std::memmove(d, f, n);
    } else if (n >= 16) {
        char a[16], b[16];
        std::memcpy(a, f, 16);
        std::memcpy(b, f + n - 16, 16);
        std::memcpy(d, a, 16);
        std::memcpy(d + n - 16, b, 16);
    } else if (n >= 8) {
        uint64_t a, b;
        std::memcpy(&a, f, 8);
        std::memcpy(&b, f + n - 8, 8);
        std::memcpy(d, &a, 8);
        std::memcpy(d + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, f, 4);
        std::memcpy(&b, f + n - 4, 4);
        std::memcpy(d, &a, 4);
        std::memcpy(d + n - 4, &b, 4);
    } else if (n > 0) {
        char a = f[0], b = f[n / 2], c = f[n - 1];
        d[0] = a;
        d[n / 2] = b;
        d[n - 1] = c;
    }
}

// Copies into the slot's storage unless that storage is far larger than the
// text: one long line must not keep its memory in the slot for good.
void assign_reusing(std::string& slot, std::string_view text) {
    if (slot.capacity() > 1024 && text.size() < slot.capacity() / 4) slot = std::string(text);
    else set(slot, text);
}

}  // namespace

model::LogLine& LogBuffer::next_slot() {
    if (ring_.size() < max_lines) return ring_.emplace_back();
    model::LogLine& slot = ring_[head_];
    head_ = head_ + 1 == ring_.size() ? 0 : head_ + 1;
    return slot;
}

const model::LogLine& LogBuffer::fill(model::LogLine& slot, std::string_view stream, std::string_view ts,
                                      std::string_view level) {
    set(slot.ts, ts);
    set(slot.stream, stream);
    set(slot.level, level);
    slot.seq = next_seq_++;
    return slot;
}

const model::LogLine& LogBuffer::push(std::string_view stream, std::string_view text,
                                      std::span<const std::string> masks, std::string_view ts) {
    model::LogLine& slot = next_slot();
    assign_reusing(slot.text, text);
    clean_in_place(slot.text, masks);
    return fill(slot, stream, ts, level_of(slot.text));
}

const model::LogLine& LogBuffer::push_clean(std::string_view stream, std::string_view text, std::string_view ts) {
    model::LogLine& slot = next_slot();
    assign_reusing(slot.text, text);
    if (slot.text.size() > max_text_chars) clean_in_place(slot.text, {});
    return fill(slot, stream, ts, level_of(slot.text));
}

const model::LogLine& LogBuffer::push_clean(std::string_view stream, std::string_view text, std::string_view ts,
                                            std::string_view level) {
    if (text.size() > max_text_chars) return push_clean(stream, text, ts);  // the cut may change the level
    model::LogLine& slot = next_slot();
    assign_reusing(slot.text, text);
    return fill(slot, stream, ts, level);
}

LogBuffer::Page LogBuffer::query(uint64_t after, uint64_t limit, std::optional<std::string_view> grep,
                                 std::optional<std::string_view> level) const {
    limit = std::clamp<uint64_t>(limit, 1, max_page);
    Page page;
    if (!ring_.empty()) {
        uint64_t oldest = at(0).seq;
        uint64_t expected = after == UINT64_MAX ? UINT64_MAX : after + 1;
        // Only dropped lines can be skipped: until the ring wraps the oldest
        // line is 1, and no `after` lies before it.
        page.reset = after != 0 && expected < oldest;
    }
    bool by_level = level && !level->empty() && !equals_ascii_nocase(*level, "all");
    bool by_text = grep && !grep->empty();
    auto passes = [&](const model::LogLine& l) {
        if (by_level && l.level != *level) return false;
        if (by_text && !contains_ascii_nocase(l.text, *grep)) return false;
        return true;
    };

    if (after != 0 && !page.reset) {
        // Numbers are consecutive, so the first line after `after` is found by index.
        std::size_t start = 0;
        if (!ring_.empty() && after >= at(0).seq)
            start = static_cast<std::size_t>(std::min<uint64_t>(after - at(0).seq + 1, ring_.size()));
        for (std::size_t i = start; i < ring_.size() && page.lines.size() < limit; ++i)
            if (passes(at(i))) page.lines.push_back(at(i));
        return page;
    }
    for (std::size_t i = ring_.size(); i > 0 && page.lines.size() < limit; --i)
        if (passes(at(i - 1))) page.lines.push_back(at(i - 1));
    std::reverse(page.lines.begin(), page.lines.end());
    return page;
}

}  // namespace quorvane_core::logs
