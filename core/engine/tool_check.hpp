#pragma once
// Checks, before a run is spawned, that the tools it needs start at all, and
// the texts of spawn failures. The checks have no time-out: a tool that hangs
// holds its caller.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "error/error.hpp"
#include "launch/launch_plan.hpp"

namespace quorvane_core::engine {

// The checks that passed, so a start does not pay for `npm --version` (a
// fifth of a second) every time. A result is reused while the program file
// the check ran (the path found on the child's PATH, its device, inode, size
// and modification time), the argument and the PATH are all unchanged; a
// failed check is never kept. Safe to share between threads.
class ToolCheckCache {
public:
    struct Key {
        std::string program;  // resolved path
        std::string arg;
        std::string path;     // the child's PATH
        auto operator<=>(const Key&) const = default;
    };
    struct Stamp {
        uint64_t dev = 0, ino = 0, size = 0;
        int64_t mtime_ns = 0;
        bool operator==(const Stamp&) const = default;
    };

    bool passed(const Key& key, const Stamp& stamp) const;
    void remember(Key key, Stamp stamp);

private:
    // A handful of tools and PATHs in practice; the cap keeps a stream of
    // distinct PATHs from growing it without end.
    static constexpr std::size_t max_entries = 64;
    mutable std::mutex mu_;
    std::map<Key, Stamp> passed_;
};

// `java -version` of the plan's java: the plan's program when it looks like
// java, else JAVA_HOME's bin/java, else "java" from the application's PATH.
// A cache, when given, answers for unchanged programs that passed before.
Status check_java(const launch::LaunchPlan& plan, const std::optional<std::string>& app_path,
                  ToolCheckCache* cache = nullptr);
// node (unless a bun run without a configured Node path) and the package
// manager, both run at once; node's failure is reported first.
Status ensure_node(const launch::LaunchPlan& plan, bool node_path_configured,
                   const std::optional<std::string>& app_path, ToolCheckCache* cache = nullptr);
// Runs `program arg` with the plan's PATH (else the application's) and nothing else of the plan.
Status ensure_tool(std::string_view program, std::string_view arg, const launch::EnvList& plan_env,
                   std::string_view not_found, const std::optional<std::string>& app_path,
                   ToolCheckCache* cache = nullptr);
Error map_spawn_error(const Error& spawn_error, std::string_view program);

}  // namespace quorvane_core::engine
