#pragma once
// The Node manifest "package.json": a bounded, order-keeping read, its
// package scripts, the short form of a script command and the first run
// configurations of a new Node project.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "model/records.hpp"
#include "text/text.hpp"

namespace quorvane_core::detect {

namespace fs = std::filesystem;

inline constexpr std::size_t package_json_limit = 2'000'000;

// folder/"package.json" parsed with member order kept. Invalid
// "无法读取 package.json", "package.json 过大" or "package.json 不是有效的 JSON";
// "无法打开 package.json: {os error}" when the process is out of descriptors
// or memory, which says nothing about the file.
Result<text::Json> read_package_json(const fs::path& folder);

struct ScriptEntry {
    std::string name;     // the member name, unchanged
    std::string command;  // the trimmed string value
    bool operator==(const ScriptEntry&) const = default;
};

// The usable scripts in manifest order; [] when there is no "scripts" object.
Result<std::vector<ScriptEntry>> package_script_bodies(const fs::path& folder);
// The same, of a manifest already read.
std::vector<ScriptEntry> script_bodies_in(const text::Json& manifest);

// At most 240 characters, then "…".
std::string brief_script_command(std::string_view command);

// One configuration per known development script (dev, start, serve,
// preview), else one with the first script; never empty.
std::vector<model::RunConfig> initial_node_configs(std::string_view project_id,
                                                   const std::vector<std::string>& scripts);

}  // namespace quorvane_core::detect
