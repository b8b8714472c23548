#pragma once
// The version a project's manifests carry (package.json, the tauri configs,
// Cargo.toml) and its rewrite in place, byte for byte outside the value.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "model/records.hpp"

namespace quorvane_core::version {

namespace fs = std::filesystem;

inline constexpr std::size_t manifest_limit = 2'000'000;

// The current version and the labels of the manifests that carry it.
Result<model::PackageVersion> inspect(const fs::path& folder);
// The trimmed text when it is a SemVer 2.0.0 version.
Result<std::string> parse_version(std::string_view text);
// Writes `version` into every carrying manifest; the labels actually rewritten.
Result<std::vector<std::string>> apply(const fs::path& folder, std::string_view version);
// The script builds a distributable (by its name or its command).
bool is_package_script(std::string_view name, std::string_view command);

}  // namespace quorvane_core::version
