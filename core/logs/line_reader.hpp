#pragma once
// Splits a child's output stream into lines, keeping at most 8192 bytes of
// each. The stream is read in large chunks and split here: one read per line
// would cost more than the rest of the per-line work together.

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"

namespace quorvane_core::logs {

inline constexpr std::size_t max_line_bytes = 8192;

class LineReader {
public:
    // Reads from `fd` (not owned).
    explicit LineReader(int fd, std::size_t chunk = 64 * 1024);

    // One read(2); appends every line it completed. False once the stream has
    // ended (its last unterminated line is appended first). Read errors are returned.
    Result<bool> read_some(std::vector<std::string>& lines);
    // The next line, or none at the end of the stream.
    Result<std::optional<std::string>> read_line();

private:
    void feed(const char* p, std::size_t n, std::vector<std::string>& lines);
    void finish(std::vector<std::string>& lines);

    int fd_;
    std::unique_ptr<char[]> buf_;
    std::size_t chunk_;
    std::string partial_;   // kept bytes of the current line
    bool in_line_ = false;  // a byte of the current line was read
    bool cut_ = false;
    bool ended_ = false;
    std::deque<std::string> ready_;
};

// The text of one raw line as the log keeps it: one trailing CR dropped,
// invalid UTF-8 replaced, "…" appended when it was cut.
std::string finish_line(std::string_view kept, bool cut);

}  // namespace quorvane_core::logs
