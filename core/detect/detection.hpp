#pragma once
// Classifies a project folder: build tool, Spring Boot, launcher, scripts and
// the jar to run. Reads only the folder itself (one level); keeps nothing.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "model/records.hpp"
#include "text/text.hpp"

namespace quorvane_core::detect {

namespace fs = std::filesystem;

struct ProjectDetection {
    std::string launcher;              // "mvnw", "mvn", "gradlew", "gradle", "java" or the package manager
    std::vector<std::string> scripts;  // Node only, manifest order
    std::optional<fs::path> jar;       // Jar only: folder / chosen file name
    bool spring_boot = false;
    model::BuildType build_type = model::BuildType::Jar;
    bool operator==(const ProjectDetection&) const = default;
};

// The caller hands in the canonical folder. Invalid "请选择项目目录，而不是单个文件",
// the manifest reader's failures for Node folders, or the unrecognised text.
Result<ProjectDetection> detect_project(const fs::path& folder);

// Never fails; cheap enough for every view build.
std::string launcher_name(const fs::path& folder, model::BuildType type);
// "npm", "pnpm", "yarn" or "bun": packageManager, then lock files, then npm.
std::string package_manager(const fs::path& folder);
// The same with the manifest already read (none: unreadable), so a caller
// that needs the scripts too reads "package.json" once.
std::string package_manager_in(const fs::path& folder, const text::Json* manifest);

// folder/<candidate of name> is a regular file (links followed); the execute
// bit is not looked at.
bool has_script(const fs::path& folder, std::string_view name);
// The first candidate file name of `wrapper` present in the folder, else `fallback`.
std::string script_label(const fs::path& folder, std::string_view wrapper,
                         std::string_view fallback);

// The first 1,000,000 bytes mention spring-boot or org.springframework.boot
// (ASCII case ignored). False when unreadable.
bool file_contains_spring(const fs::path& file);

}  // namespace quorvane_core::detect
