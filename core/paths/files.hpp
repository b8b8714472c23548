#pragma once
// Small file-system questions shared by the data folder, detection, launch
// planning, the managed Node lookup and the version bump. Project files are read through
// read_regular so that a FIFO or a huge file can never stall the caller (the
// project list is rebuilt every 700 ms).

#include <cstddef>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane_core::paths {

namespace fs = std::filesystem;

inline constexpr std::size_t no_limit = std::numeric_limits<std::size_t>::max();

struct FileBytes {
    std::string bytes;       // at most `limit` bytes
    bool over_limit = false;  // the file holds more than `limit` bytes
};

// Opens without blocking, requires a regular file (links followed) and reads
// at most limit+1 bytes. None when it cannot be opened, is not a regular
// file, or a read fails.
std::optional<FileBytes> read_regular(const fs::path& p, std::size_t limit);
// The same with the reason of a failure: the errno of the open or a read,
// or 0 for a file that is not a regular one.
std::expected<FileBytes, int> read_regular_or_errno(const fs::path& p, std::size_t limit);
// The failures of an open that say nothing about the file: the process or
// the system ran out of descriptors or memory.
bool out_of_resources(int err);

// Something is there (stat succeeds, links followed). Never throws.
bool present(const fs::path& p);
// Exists and is a regular file / a folder, links followed. Never throws.
bool is_file(const fs::path& p);
bool is_dir(const fs::path& p);
// Any of the three execute bits on the stat that follows links.
bool has_exec_bit(const fs::path& p);

// The path as text; invalid UTF-8 becomes U+FFFD.
std::string path_text(const fs::path& p);

}  // namespace quorvane_core::paths
