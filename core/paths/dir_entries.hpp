#pragma once
// A folder's entries, read without throwing. Every core reader of a folder
// (detection, the IDE import, Maven and Node lookups, log trimming) treats a
// folder it cannot read as empty and keeps what it read before a failure.

#include <filesystem>
#include <vector>

namespace quorvane_core::paths {

namespace fs = std::filesystem;

// The entries of `dir` in the order the system lists them: none when it
// cannot be opened, those read before the first failure otherwise. Each
// entry keeps the file type the listing gave, so symlink_status() asks the
// system nothing more.
std::vector<fs::directory_entry> dir_entries(const fs::path& dir);

}  // namespace quorvane_core::paths
