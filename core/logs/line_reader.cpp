#include "logs/line_reader.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvane_core::logs {

namespace {

// The first LF of p[0..n), or null. The first bytes are searched inline:
// most lines are short, and a call to memchr per line costs about as much as
// the search.
const char* find_lf(const char* p, std::size_t n) {
#if defined(__SSE2__)
    constexpr std::size_t inline_bytes = 256;
    const __m128i lf = _mm_set1_epi8('\n');
    auto lfs = [lf](const char* at) {
        return static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), lf)));
    };
    std::size_t i = 0;
    for (std::size_t stop = std::min(n, inline_bytes); i + 16 <= stop; i += 16)
        if (uint32_t m = lfs(p + i)) return p + i + __builtin_ctz(m);
    if (i < n && n - i < 16) {
        if (n < 16) {
            for (; i < n; ++i)
                if (p[i] == '\n') return p + i;
            return nullptr;
        }
        // The last few bytes, as the sixteen that end the range.
        uint32_t m = lfs(p + n - 16) >> (16 - (n - i));
        return m ? p + i + __builtin_ctz(m) : nullptr;
    }
    if (i >= n) return nullptr;
    return static_cast<const char*>(std::memchr(p + i, '\n', n - i));
#else
    return static_cast<const char*>(std::memchr(p, '\n', n));
#endif
}

std::string_view without_cr(std::string_view kept) {
    if (kept.ends_with('\r')) kept.remove_suffix(1);
    return kept;
}

}  // namespace

void finish_line_into(std::string& out, std::string_view kept, bool cut) {
    // Every line goes on to the log buffer, whose cleaning replaces invalid
    // UTF-8; checking here as well would cost a second pass per line.
    out.assign(without_cr(kept));
    if (cut) out += "…";
}

LineReader::LineReader(int fd, std::size_t chunk)
    : fd_(fd), buf_(new char[chunk]), chunk_(chunk) {}

std::string& LineReader::spare() {
    if (own_used_ == own_.size()) own_.emplace_back();
    return own_[own_used_++];
}

void LineReader::finish(LineChunk& lines) {
    std::string& s = spare();
    finish_line_into(s, partial_, cut_);
    lines.lines.emplace_back(s);
    partial_.clear();
    in_line_ = false;
    cut_ = false;
}

void LineReader::feed(const char* p, std::size_t n, LineChunk& lines) {
    while (n > 0) {
        const char* nl = find_lf(p, n);
        std::size_t seg = nl ? static_cast<std::size_t>(nl - p) : n;
        if (!in_line_ && nl && seg <= max_line_bytes) {
            lines.lines.push_back(without_cr(std::string_view(p, seg)));  // the common case
        } else {
            in_line_ = in_line_ || seg > 0;
            std::size_t room = max_line_bytes - partial_.size();
            if (seg > room) cut_ = true;
            partial_.append(p, std::min(seg, room));
            if (nl) finish(lines);
        }
        std::size_t used = nl ? seg + 1 : seg;
        p += used;
        n -= used;
    }
}

Result<bool> LineReader::read_chunk(LineChunk& lines) {
    lines.clear();
    own_used_ = 0;
    if (ended_) return false;
    for (;;) {
        ssize_t n = ::read(fd_, buf_.get(), chunk_);
        last_read_ = n > 0 ? static_cast<std::size_t>(n) : 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(Error::io(errno));
        }
        if (n == 0) {
            ended_ = true;
            if (in_line_) finish(lines);
            return false;
        }
        lines.bytes = std::string_view(buf_.get(), static_cast<std::size_t>(n));
        feed(buf_.get(), static_cast<std::size_t>(n), lines);
        return true;
    }
}

Result<bool> LineReader::read_some(LineBatch& lines) {
    auto more = read_chunk(scratch_);
    for (std::string_view l : scratch_.lines) lines.next().assign(l);
    return more;
}

}  // namespace quorvane_core::logs
