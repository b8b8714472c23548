#pragma once
// A run's log file: one record per line, appended, rotated at 8 MiB into a
// single older ".1" generation.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "error/error.hpp"
#include "model/records.hpp"

namespace quorvane_core::logs {

namespace fs = std::filesystem;

inline constexpr uint64_t disk_log_limit = 8 * 1024 * 1024;

// Appends "{ts} [{stream}] {text}\n" with every LF and CR of the text as a
// blank. `one_line` says the caller knows the text holds neither (a cleaned
// line read from a pipe), which spares the scan.
void append_record(std::string& out, std::string_view ts, std::string_view stream, std::string_view text,
                   bool one_line = false);

class DiskLog {
public:
    // Creates the folder and opens the file for appending (0666 before the
    // umask); a file already at the limit is rotated at once.
    static Result<DiskLog> create(const fs::path& path);

    DiskLog(DiskLog&& other) noexcept;
    DiskLog& operator=(DiskLog&& other) noexcept;
    DiskLog(const DiskLog&) = delete;
    DiskLog& operator=(const DiskLog&) = delete;
    ~DiskLog();

    // Writes consecutive formatted records (record i ends at ends[i]) with as
    // few system calls as the rotation rule allows; the rotation notices are
    // added to `notices`. On an error the records from the failing one on are lost.
    Status write_records(std::string_view data, std::span<const std::size_t> ends,
                         std::vector<std::string>& notices);
    Result<std::string> rotate();
    Status reopen();

    const fs::path& path() const { return path_; }
    uint64_t size() const { return size_; }
    bool is_open() const { return fd_ >= 0; }

    uint64_t limit = disk_log_limit;
    // Set by the owner after the first failed write; the file then gets nothing.
    bool failed = false;

private:
    explicit DiskLog(fs::path path) : path_(std::move(path)) {}
    void close_file();
    Status write_all(std::string_view data);
    // Closes `fd`, the last hold on a replaced older generation, on a thread
    // of its own: freeing an 8 MiB file's pages costs the writer as much as
    // writing a good part of it. At most one such thread at a time; it ends
    // before the next rotation hands over a file and with this log.
    void release_later(int fd);
    void join_release();

    fs::path path_;
    int fd_ = -1;
    uint64_t size_ = 0;
    std::thread release_;
};

}  // namespace quorvane_core::logs
