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

void clean_in_place(std::string& s, std::span<const std::string> masks) {
    // Output lines arrive already decoded; only other callers' text needs the check.
    if (!is_valid_utf8_fast(s)) s = text::utf8_lossy(s);
    if (s.find('\r') != std::string::npos) std::erase(s, '\r');
    for (const std::string& m : masks)
        if (text::char_count(m) >= min_mask_chars) replace_all(s, m, "***");
    if (std::size_t cut = cut_offset(s, max_text_chars); cut != std::string_view::npos) {
        s.resize(cut);
        s += "…";
    }
}

std::string clean_text(std::string_view text, std::span<const std::string> masks) {
    std::string s(text);
    clean_in_place(s, masks);
    return s;
}

std::string_view level_of(std::string_view text) {
    for (std::string_view level : {"ERROR", "WARN", "INFO", "DEBUG", "TRACE"}) {
        if (text.starts_with(level)) return level;
        std::size_t pos = text.find(level);
        while (pos != std::string_view::npos) {
            if (pos > 0 && text[pos - 1] == ' ' && pos + level.size() < text.size()) {
                char after = text[pos + level.size()];
                if (after == ' ' || after == '\t') return level;
            }
            pos = text.find(level, pos + 1);
        }
    }
    return "UNKNOWN";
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
    return push_owned(stream, std::string(text), masks);
}

const model::LogLine& LogBuffer::push_owned(std::string_view stream, std::string&& text,
                                            std::span<const std::string> masks) {
    model::LogLine line;
    line.text = std::move(text);
    clean_in_place(line.text, masks);
    line.ts = clock_.now();
    line.stream = std::string(stream);
    line.level = std::string(level_of(line.text));
    line.seq = next_seq_++;
    if (lines_.size() >= max_lines) {
        lines_.pop_front();
        dropped_ = true;
    }
    lines_.push_back(std::move(line));
    return lines_.back();
}

LogBuffer::Page LogBuffer::query(uint64_t after, uint64_t limit, std::optional<std::string_view> grep,
                                 std::optional<std::string_view> level) const {
    limit = std::clamp<uint64_t>(limit, 1, max_page);
    Page page;
    if (!lines_.empty()) {
        uint64_t oldest = lines_.front().seq;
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
        if (!lines_.empty() && after >= lines_.front().seq)
            start = static_cast<std::size_t>(std::min<uint64_t>(after - lines_.front().seq + 1, lines_.size()));
        for (std::size_t i = start; i < lines_.size() && page.lines.size() < limit; ++i)
            if (passes(lines_[i])) page.lines.push_back(lines_[i]);
        return page;
    }
    for (auto it = lines_.rbegin(); it != lines_.rend() && page.lines.size() < limit; ++it)
        if (passes(*it)) page.lines.push_back(*it);
    std::reverse(page.lines.begin(), page.lines.end());
    return page;
}

}  // namespace quorvane_core::logs
