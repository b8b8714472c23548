#pragma once
// The launch plan of one run: exact program, arguments, environment,
// working folder, display line and readiness rule. Planning starts nothing
// and writes nothing.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "launch/env_list.hpp"
#include "model/records.hpp"
#include "node_runtime/node_runtime.hpp"

namespace quorvane_core::launch {

namespace fs = std::filesystem;

struct LaunchPlan {
    std::string program;  // absolute path, or a bare name for the child's PATH
    std::vector<std::string> args;
    EnvList env;  // configuration variables (secrets included) plus planning's additions
    fs::path cwd;  // canonical, inside the project folder
    std::string display;
    model::ReadyMode ready;
    std::optional<std::string> node_note;
};

// The text checks every run configuration passes first.
Status validate_text(const model::RunConfig& cfg);

// `env` is taken over: it becomes the plan's env, or is dropped on failure.
// `app_path` is the application's own PATH ("" when it has none).
Result<LaunchPlan> plan_launch(const fs::path& folder, model::BuildType type, bool spring_boot,
                               const model::RunConfig& cfg, EnvList env,
                               std::string_view app_path, const node_runtime::HostEnv& host);

// A one-off package script run with a configuration's Node path and variables.
Result<LaunchPlan> plan_node_script(const fs::path& folder, const model::RunConfig& cfg,
                                    std::string_view script, EnvList env,
                                    std::string_view app_path,
                                    const node_runtime::HostEnv& host);

// Checks a profile given for one start and writes it into cfg.spring_profile.
Status override_spring_profile(model::RunConfig& cfg, std::string_view profile);

// The PATH the child will see (the plan's PATH entry, else `app_path`) and the
// plan's program resolved against it, so a bare "npm" is found in a managed
// Node's bin folder rather than through the application's PATH.
std::string plan_child_path(const LaunchPlan& plan, std::string_view app_path);
Result<std::string> resolve_plan_program(const LaunchPlan& plan, std::string_view app_path);

}  // namespace quorvane_core::launch
