#include "logs/log_buffer.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>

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

// The usual text, plain ASCII without a CR, is recognised in one pass sixteen
// bytes at a time (the compiler's vectors map to SSE2 or NEON).
bool plain_ascii_without_cr(std::string_view s) {
    using Bytes = unsigned char __attribute__((vector_size(16)));
    const char* p = s.data();
    std::size_t n = s.size();
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        Bytes v[4];
        std::memcpy(v, p + i, 64);
        auto bad = (v[0] >= 0x80) | (v[0] == '\r') | (v[1] >= 0x80) | (v[1] == '\r') | (v[2] >= 0x80) |
                   (v[2] == '\r') | (v[3] >= 0x80) | (v[3] == '\r');
        uint64_t halves[2];
        std::memcpy(halves, &bad, 16);
        if (halves[0] | halves[1]) return false;
    }
    for (; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80 || p[i] == '\r') return false;
    return true;
}

bool hides(const std::string& mask) { return !mask.empty() && text::char_count(mask) >= min_mask_chars; }

}  // namespace

void clean_in_place(std::string& s, std::span<const std::string> masks) {
    if (!plain_ascii_without_cr(s)) {
        if (!is_valid_utf8_fast(s)) s = text::utf8_lossy(s);
        if (s.find('\r') != std::string::npos) std::erase(s, '\r');
    }
    for (const std::string& m : masks)
        if (!m.empty() && s.find(m) != std::string::npos && hides(m)) replace_all(s, m, "***");
    if (std::size_t cut = cut_offset(s, max_text_chars); cut != std::string_view::npos) {
        s.resize(cut);
        s += "…";
    }
}

bool needs_cleaning(std::string_view bytes, std::span<const std::string> masks) {
    if (!plain_ascii_without_cr(bytes)) return true;
    for (const std::string& m : masks)
        if (hides(m) && bytes.find(m) != std::string_view::npos) return true;
    return false;
}

std::string clean_text(std::string_view text, std::span<const std::string> masks) {
    std::string s(text);
    clean_in_place(s, masks);
    return s;
}

std::string_view level_of(std::string_view text) {
    // One pass over the blanks instead of a search per level: this runs for
    // every captured line. The five levels start with five different letters.
    static constexpr std::string_view levels[] = {"ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
    constexpr int none = 5;
    auto rank_at = [text](std::size_t p) {
        int r;
        switch (text[p]) {
        case 'E': r = 0; break;
        case 'W': r = 1; break;
        case 'I': r = 2; break;
        case 'D': r = 3; break;
        case 'T': r = 4; break;
        default: return none;
        }
        return text.substr(p).starts_with(levels[r]) ? r : none;
    };
    // At the start a level needs nothing after it; elsewhere a blank before
    // and a blank or TAB after. The earliest level in the fixed order wins.
    int best = text.empty() ? none : rank_at(0);
    for (std::size_t blank = text.find(' '); best != 0 && blank != std::string_view::npos;
         blank = text.find(' ', blank + 1)) {
        std::size_t p = blank + 1;
        if (p >= text.size()) break;
        int r = rank_at(p);
        if (r >= best) continue;
        std::size_t end = p + levels[r].size();
        if (end < text.size() && (text[end] == ' ' || text[end] == '\t')) best = r;
    }
    return best == none ? std::string_view("UNKNOWN") : levels[best];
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

// Copies into the slot's storage unless that storage is far larger than the
// text: one long line must not keep its memory in the slot for good.
void assign_reusing(std::string& slot, std::string_view text) {
    if (slot.capacity() > 1024 && text.size() < slot.capacity() / 4) slot = std::string(text);
    else slot.assign(text);
}

}  // namespace

model::LogLine& LogBuffer::next_slot() {
    if (ring_.size() < max_lines) return ring_.emplace_back();
    model::LogLine& slot = ring_[head_];
    head_ = (head_ + 1) % ring_.size();
    dropped_ = true;
    return slot;
}

const model::LogLine& LogBuffer::fill(model::LogLine& slot, std::string_view stream, std::string_view ts) {
    slot.ts.assign(ts);
    slot.stream.assign(stream);
    slot.level.assign(level_of(slot.text));
    slot.seq = next_seq_++;
    return slot;
}

const model::LogLine& LogBuffer::push(std::string_view stream, std::string_view text,
                                      std::span<const std::string> masks, std::string_view ts) {
    model::LogLine& slot = next_slot();
    assign_reusing(slot.text, text);
    clean_in_place(slot.text, masks);
    return fill(slot, stream, ts);
}

const model::LogLine& LogBuffer::push_clean(std::string_view stream, std::string_view text, std::string_view ts) {
    model::LogLine& slot = next_slot();
    assign_reusing(slot.text, text);
    if (slot.text.size() > max_text_chars) clean_in_place(slot.text, {});
    return fill(slot, stream, ts);
}

LogBuffer::Page LogBuffer::query(uint64_t after, uint64_t limit, std::optional<std::string_view> grep,
                                 std::optional<std::string_view> level) const {
    limit = std::clamp<uint64_t>(limit, 1, max_page);
    Page page;
    if (!ring_.empty()) {
        uint64_t oldest = at(0).seq;
        uint64_t expected = after == UINT64_MAX ? UINT64_MAX : after + 1;
        page.reset = dropped_ && after != 0 && expected < oldest;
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
