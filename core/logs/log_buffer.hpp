#pragma once
// The bounded, numbered list of output lines a run or script keeps in memory.
// Clients page through it by sequence number; nothing is pushed to them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.hpp"

namespace quorvane_core::logs {

inline constexpr std::size_t max_lines = 8000;
inline constexpr uint64_t max_page = 2000;
inline constexpr std::size_t max_text_chars = 4000;
// Secrets this short are never hidden: masking them would shred ordinary text.
inline constexpr std::size_t min_mask_chars = 4;

// text::is_valid_utf8 with a fast path for ASCII.
bool is_valid_utf8_fast(std::string_view s);
// Drops escape sequences, removes every CR, hides masks longer than 3
// characters as "***" and cuts the text above 4000 characters with "…".
std::string clean_text(std::string_view text, std::span<const std::string> masks);
void clean_in_place(std::string& text, std::span<const std::string> masks);
// Cleaning leaves a line alone, but for the cut of a long one, when the bytes
// it was cut from are plain_text and hold none of the masks that hides_mask
// names. One scan of a whole read spares one per line.
// No CR, no ESC and no byte above 0x7F.
bool plain_text(std::string_view bytes);
// A mask cleaning hides: 4 characters or more.
bool hides_mask(std::string_view mask);
// "ERROR", "WARN", "INFO", "DEBUG", "TRACE" (first of them in that order that
// stands framed by blanks, before a TAB, or at the start) else "UNKNOWN".
std::string_view level_of(std::string_view text);

// One pass over a whole read that does the per-line scans for all of its
// lines at once: whether cleaning leaves them alone (plain_text) and where a
// level may begin, so a line's level costs a look at a few bits instead of
// a scan of the line.
class ReadScan {
public:
    // Scans `bytes` (which must outlive the lines asked about); answers
    // plain_text(bytes).
    bool scan(std::string_view bytes);
    // level_of(line) for a line that lies within the scanned bytes.
    std::string_view level_of(std::string_view line) const;

private:
    std::string_view bytes_;
    // Bit i: bytes_[i - 1] is a blank and bytes_[i] an ASCII capital.
    std::vector<uint64_t> starts_;
};

// Local time "%Y-%m-%d %H:%M:%S.mmm"; formats at most once per millisecond,
// since a busy child can write millions of lines a second.
class LogClock {
public:
    const std::string& now();

private:
    int64_t sec_ = -1;
    int64_t msec_ = -1;
    std::string text_;
};

class LogBuffer {
public:
    struct Page {
        std::vector<model::LogLine> lines;
        bool reset = false;
    };

    // Adds one line and returns it (a reference valid until the next push).
    const model::LogLine& push(std::string_view stream, std::string_view text,
                               std::span<const std::string> masks);
    // The same with a time stamp read by the caller: the lines of one read
    // from a pipe arrived together and share one reading of the clock.
    const model::LogLine& push(std::string_view stream, std::string_view text, std::span<const std::string> masks,
                               std::string_view ts);
    // A line that cleaning leaves alone (see plain_text); only the cut of a
    // long text still applies.
    const model::LogLine& push_clean(std::string_view stream, std::string_view text, std::string_view ts);
    // The same with the text's level already found (ReadScan).
    const model::LogLine& push_clean(std::string_view stream, std::string_view text, std::string_view ts,
                                     std::string_view level);
    // The current time stamp; valid until the next call.
    const std::string& now() { return clock_.now(); }
    Page query(uint64_t after, uint64_t limit, std::optional<std::string_view> grep,
               std::optional<std::string_view> level) const;
    // Sequence number of the latest line pushed; 0 while empty.
    uint64_t last_seq() const { return next_seq_ - 1; }
    std::size_t size() const { return ring_.size(); }

private:
    model::LogLine& next_slot();
    const model::LogLine& fill(model::LogLine& slot, std::string_view stream, std::string_view ts,
                               std::string_view level);
    // The i-th oldest line.
    const model::LogLine& at(std::size_t i) const { return ring_[(head_ + i) % ring_.size()]; }

    // A ring whose slots are overwritten in place once full: their strings
    // keep their storage, so a full buffer takes new lines without allocating.
    std::vector<model::LogLine> ring_;
    std::size_t head_ = 0;  // the oldest line's slot
    uint64_t next_seq_ = 1;
    LogClock clock_;
};

}  // namespace quorvane_core::logs
