#pragma once
// The package-manager command line of a Node script, and which node the
// child finds first on its PATH.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "launch/env_list.hpp"
#include "node_runtime/node_runtime.hpp"

namespace quorvane_core::launch {

namespace fs = std::filesystem;

struct NodeInvocation {
    std::string program;  // "npm", "pnpm", "yarn" or "bun", for the child's PATH
    std::vector<std::string> args;
    std::optional<std::string> node_note;
    bool operator==(const NodeInvocation&) const = default;
};

// `script` is already trimmed; `node_path` is trimmed here. May update the
// PATH entry of `env`.
Result<NodeInvocation> node_invocation(const fs::path& folder, std::string_view script,
                                       std::string_view extra_args, std::string_view node_path,
                                       EnvList& env, std::string_view app_path,
                                       const node_runtime::HostEnv& host);

}  // namespace quorvane_core::launch
