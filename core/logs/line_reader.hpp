#pragma once
// Splits a child's output stream into lines, keeping at most 8192 bytes of
// each. The stream is read in large chunks and split here: one read per line
// would cost more than the rest of the per-line work together.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"

namespace quorvane_core::logs {

inline constexpr std::size_t max_line_bytes = 8192;

// The lines of one read. Their strings are reused from read to read, so a
// steady stream of lines costs no allocation.
struct LineBatch {
    std::vector<std::string> items;
    std::size_t count = 0;

    void clear() { count = 0; }
    std::string& next() {
        if (count == items.size()) items.emplace_back();
        return items[count++];
    }
    std::span<std::string> lines() { return std::span<std::string>(items.data(), count); }
};

// The lines of one read as views, valid until the next read. A line that lies
// wholly in the read points into its bytes, so a receiver can rule a fact out
// for all of those lines with one scan of `bytes` (no CR, no secret, no
// marker) instead of one per line. Lines begun in an earlier read, and lines
// cut at 8192 bytes, point into the reader's own storage instead.
struct LineChunk {
    std::vector<std::string_view> lines;
    std::string_view bytes;

    void clear() {
        lines.clear();
        bytes = {};
    }
    bool in_bytes(std::string_view line) const {
        auto p = reinterpret_cast<std::uintptr_t>(line.data());
        auto b = reinterpret_cast<std::uintptr_t>(bytes.data());
        return p >= b && p - b < bytes.size();
    }
};

class LineReader {
public:
    // Reads from `fd` (not owned).
    explicit LineReader(int fd, std::size_t chunk = 256 * 1024);

    // One read(2); sets `lines` to every line it completed. False once the
    // stream has ended (its last unterminated line is added first). Read
    // errors are returned.
    Result<bool> read_chunk(LineChunk& lines);
    // The same, appending copies of the lines.
    Result<bool> read_some(LineBatch& lines);
    // Bytes the latest read returned.
    std::size_t last_read() const { return last_read_; }

private:
    void feed(const char* p, std::size_t n, LineChunk& lines);
    void finish(LineChunk& lines);
    std::string& spare();

    int fd_;
    std::unique_ptr<char[]> buf_;
    std::size_t chunk_;
    std::string partial_;   // kept bytes of the current line
    bool in_line_ = false;  // a byte of the current line was read
    bool cut_ = false;
    bool ended_ = false;
    std::size_t last_read_ = 0;
    // Lines of the latest read that are not views of its bytes. A deque, so
    // the views of earlier ones survive adding one.
    std::deque<std::string> own_;
    std::size_t own_used_ = 0;
    LineChunk scratch_;  // for read_some
};

// The text of one raw line into `out`: one trailing CR dropped, "…" appended
// when it was cut, after the kept bytes' escape sequences are dropped. The
// bytes are as the child wrote them; the log buffer's cleaning makes them
// valid UTF-8.
void finish_line_into(std::string& out, std::string_view kept, bool cut);

}  // namespace quorvane_core::logs
