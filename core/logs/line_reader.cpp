#include "logs/line_reader.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "logs/escapes.hpp"

namespace quorvane_core::logs {

namespace {

std::string_view without_cr(std::string_view kept) {
    if (kept.ends_with('\r')) kept.remove_suffix(1);
    return kept;
}

}  // namespace

void finish_line_into(std::string& out, std::string_view kept, bool cut) {
    // Every line goes on to the log buffer, whose cleaning replaces invalid
    // UTF-8; checking here as well would cost a second pass per line.
    out.assign(without_cr(kept));
    if (cut) {
        // The cut may fall inside a sequence (a title never ended within
        // the kept bytes, a colour code split in two): the escapes go from
        // the kept bytes first, so the mark after them is never taken into one.
        drop_escapes(out);
        out += "…";
    }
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
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', n));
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
