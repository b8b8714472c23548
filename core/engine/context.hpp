#pragma once
// What every service of the engine shares: the store, the secret store and
// the application's surroundings, each captured once, and the look-ups all of
// them make. The engine builds one and hands it to each service.
//
// Lock order: the store lock is a leaf towards every service lock but a run's
// own state lock (persisting a run reads its row under the store lock).

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "idea/user_env.hpp"
#include "launch/env_list.hpp"
#include "launch/launch_plan.hpp"
#include "logs/disk_log.hpp"
#include "model/records.hpp"
#include "node_runtime/node_runtime.hpp"
#include "process/child_run.hpp"
#include "process/group_stop.hpp"
#include "process/proc_table.hpp"
#include "engine/tool_check.hpp"
#include "secrets/secret_store.hpp"
#include "store/store.hpp"

namespace quorvane_core::engine {

namespace fs = std::filesystem;

// What the engine takes from the application's surroundings, captured once so
// tests hand in their own.
struct EngineEnv {
    // The application's PATH; none when unset or not valid UTF-8.
    std::optional<std::string> app_path;
    node_runtime::HostEnv host;
};
EngineEnv engine_env_from_process();

struct EngineOptions {
    std::optional<EngineEnv> env;  // none: engine_env_from_process()
    std::shared_ptr<const process::ProcTable> procs;  // none: the system's /proc
    process::StopTiming stop_timing;
    std::chrono::milliseconds probe_interval{500};
    std::chrono::milliseconds shutdown_deadline{20000};
    // Reading the IDE's files when a project is added; none: the process's.
    std::optional<idea::UserEnv> ide_env;
    // The file manager, a seam so tests record instead of opening windows;
    // none: platform::open_directory / platform::reveal_file.
    std::function<Status(const fs::path&)> open_directory;
    std::function<Status(const fs::path&)> reveal_file;
    // The readiness request, a seam so tests can show a probe that cannot
    // run at all; none: process::http_probe.
    std::function<Result<bool>(const std::string& url)> http_probe;
};

struct ResolvedEnv {
    launch::EnvList env;
    std::vector<std::string> masks;
};

struct Context {
    Context(fs::path logs_dir, store::Store store, std::shared_ptr<secrets::SecretStore> secrets,
            EngineOptions options);
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    const fs::path logs_dir;
    const std::shared_ptr<secrets::SecretStore> secrets;
    const EngineEnv env;
    const std::shared_ptr<const process::ProcTable> procs;
    const EngineOptions options;
    store::LockedStore store;
    // The tool checks that passed, shared by runs and script actions.
    ToolCheckCache tool_checks;
    // Set once by the shutdown: nothing new starts from then on.
    std::atomic<bool> closing_flag{false};

    bool closing() const { return closing_flag.load(std::memory_order_acquire); }
    // Error::invalid("应用正在退出").
    static Error closing_error();
    // NotFound when the project does not exist.
    Result<model::Project> ensure_project(std::string_view project_id);
    // The given configuration of the project, else its default, else its first.
    Result<model::RunConfig> pick_config(std::string_view project_id, std::optional<std::string_view> config_id);
    // The configuration's variables with their secret values read, and the
    // values a log must mask.
    Result<ResolvedEnv> resolve_env(const model::RunConfig& cfg);
    // Spawns the plan's child with piped output, leading a new process group;
    // a child spawned while the application began closing is stopped again.
    Result<std::shared_ptr<process::ChildRun>> spawn_child(const launch::LaunchPlan& plan) const;
    // The log file of a new run; none when it cannot be created.
    std::optional<logs::DiskLog> open_log(std::string_view project_id, std::string_view instance_id) const;
    // Deletes the project's log files of every other run.
    void trim_logs(std::string_view project_id, std::string_view instance_id) const;
};

// The account of a secret variable in the secret store: "{configId}:{key}".
std::string secret_account(std::string_view config_id, std::string_view key);

// A new identifier: a random version-4 UUID as 32 lower-case hex digits. Io
// when the kernel cannot supply randomness.
Result<std::string> new_id();

}  // namespace quorvane_core::engine
