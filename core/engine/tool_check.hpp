#pragma once
// Checks, before a run is spawned, that the tools it needs start at all, and
// the texts of spawn failures. The checks have no time-out: a tool that hangs
// holds its caller.

#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "launch/launch_plan.hpp"

namespace quorvane_core::engine {

// `java -version` of the plan's java: the plan's program when it looks like
// java, else JAVA_HOME's bin/java, else "java" from the application's PATH.
Status check_java(const launch::LaunchPlan& plan, const std::optional<std::string>& app_path);
// node (unless a bun run without a configured Node path) and the package manager.
Status ensure_node(const launch::LaunchPlan& plan, bool node_path_configured,
                   const std::optional<std::string>& app_path);
// Runs `program arg` with the plan's PATH (else the application's) and nothing else of the plan.
Status ensure_tool(std::string_view program, std::string_view arg, const launch::EnvList& plan_env,
                   std::string_view not_found, const std::optional<std::string>& app_path);
Error map_spawn_error(const Error& spawn_error, std::string_view program);

}  // namespace quorvane_core::engine
