#pragma once
// The few places where the core talks to the operating system about files.
// Process functions are in platform/process.hpp.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"

namespace quorvane_core::platform {

namespace fs = std::filesystem;

// Shows a file in the file manager (xdg-open on its folder).
// Invalid "日志文件还不存在" when not an existing regular file.
Status reveal_file(const fs::path& file);
// Opens a folder in the file manager. Invalid "项目目录不存在" when not a folder.
Status open_directory(const fs::path& dir);
// Runs argv (no shell) with null stdio and waits. Invalid "无法打开文件管理器: {}"
// when it cannot start; Invalid `failure_message` when it ends unsuccessfully.
Status run_file_manager(const std::vector<std::string>& argv, std::string_view failure_message);

// home/bin/java when that is a regular file.
std::optional<fs::path> java_in_home(const fs::path& java_home);
// Last component is "java" or "java.exe", ASCII case ignored.
bool looks_like_java(const fs::path& p);
// Opens for writing, created/truncated with mode 0600 (narrowed if it existed).
// Returns the file descriptor (close-on-exec).
Result<int> open_private(const fs::path& p);
// Io when attributes cannot be read; Invalid "{path} 没有可执行权限" without x bits.
Status ensure_launchable(const fs::path& p);
// File names to look for for a launcher base name (on Linux: the name itself).
std::vector<std::string> script_candidates(std::string_view base);
// folder + ":" + current (current split at ":" with empty entries kept).
// Invalid "无法组装 PATH" when the folder contains ":".
Result<std::string> prepend_bin_to_path(const fs::path& folder, std::string_view current_path);

}  // namespace quorvane_core::platform
