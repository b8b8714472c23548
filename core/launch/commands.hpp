#pragma once
// Command lines of Maven (spring-boot:run), Gradle (bootRun) and jar runs,
// and the path helpers the rest of launch planning shares.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "launch/env_list.hpp"
#include "model/records.hpp"

namespace quorvane_core::launch {

namespace fs = std::filesystem;

struct Command {
    std::string program;
    std::vector<std::string> args;
    bool operator==(const Command&) const = default;
};

// Trimmed; absolute as is, relative joined to the working directory.
fs::path configured_path(const fs::path& working_dir, std::string_view text);
// A configured working folder or jar: trimmed, relative to the project folder
// (never to this process's own working folder, which is anything at all), and
// canonical inside it (paths::ensure_inside).
Result<fs::path> project_path(const fs::path& folder, std::string_view text);
// The project's wrapper script when present (it must carry an execute bit),
// else the bare tool name for the child's PATH.
Result<std::string> wrapper_or_tool(const fs::path& folder, std::string_view wrapper,
                                    std::string_view tool);
// <home>/bin/mvn when it is a regular file (no execute test).
std::optional<fs::path> find_maven_executable(const fs::path& maven_home);
// The file named in "not found" messages.
fs::path expected_maven(const fs::path& maven_home);
fs::path expected_java(const fs::path& java_home);

// Application arguments as one value of Gradle's --args option, quoted so
// that Gradle splits them back into the same arguments.
std::string gradle_args_value(const std::vector<std::string>& args);

Result<Command> maven_command(const fs::path& folder, const model::RunConfig& cfg,
                              const fs::path& working_dir, EnvList& env,
                              std::string_view app_path);
Result<Command> gradle_command(const fs::path& folder, const model::RunConfig& cfg,
                               EnvList& env);
Result<Command> jar_command(const fs::path& folder, const model::RunConfig& cfg);

}  // namespace quorvane_core::launch
