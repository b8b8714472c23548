#pragma once
// The run engine: owns the store, the secret store and the runs of the
// projects, and the locks that keep them consistent.
//
// Lock order (a later lock is never held while an earlier one is taken):
//   group_mu_ -> starting_mu_ -> instances_mu_ -> an instance's state lock
//   store lock -> an instance's state lock (persist -> Instance::row)
//   exec_starting_mu_ -> actions_mu_ -> an action's state lock
//   group_mu_ -> store lock
// The store lock and instances_mu_ are never held together; buffer and
// log-file locks are taken alone. No engine lock is held while a tool check,
// a spawn, a stop wait or an HTTP probe runs.
//
// Further operations (package scripts, projects, groups, run configurations)
// are members too, each in a file of its own beside this one.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/instance.hpp"
#include "error/error.hpp"
#include "idea/user_env.hpp"
#include "launch/env_list.hpp"
#include "launch/launch_plan.hpp"
#include "platform/spawn.hpp"
#include "logs/disk_log.hpp"
#include "model/records.hpp"
#include "node_runtime/node_runtime.hpp"
#include "process/group_stop.hpp"
#include "process/proc_table.hpp"
#include "secrets/secret_store.hpp"
#include "store/store.hpp"

namespace quorvane_core::engine {

namespace fs = std::filesystem;

inline constexpr std::string_view reused_pid_text =
    "进程号已失效或被系统复用，Quorvane 不会结束它。确认旧进程后可以清除这条记录。";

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
};

struct ResolvedEnv {
    launch::EnvList env;
    std::vector<std::string> masks;
};

class ScriptAction;  // a package-script action, defined with the script operations

class Engine : public std::enable_shared_from_this<Engine> {
public:
    // Prepares the application data directory and opens "quorvane.db" in it.
    static Result<std::shared_ptr<Engine>> open(std::shared_ptr<secrets::SecretStore> secrets,
                                                EngineOptions options = {});
    // Opens the store at `db_path` and reconciles the runs an earlier start left.
    static Result<std::shared_ptr<Engine>> open_at(const fs::path& db_path,
                                                   std::shared_ptr<secrets::SecretStore> secrets,
                                                   EngineOptions options = {});

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // ---- Shared services ----
    Status persist(const Instance& inst);
    Result<std::shared_ptr<Engine>> handle();
    std::shared_ptr<Instance> instance(std::string_view project_id) const;
    Result<model::Project> ensure_project(std::string_view project_id);
    std::optional<logs::DiskLog> open_log(std::string_view project_id, std::string_view instance_id);
    const fs::path& logs_dir() const { return logs_dir_; }
    bool closing() const { return closing_.load(std::memory_order_acquire); }

    // ---- Starting ----
    Result<model::RunSnapshot> start(std::string_view project_id, std::optional<std::string_view> config_id,
                                     std::optional<std::string_view> spring_profile);
    Result<model::RunConfig> pick_config(std::string_view project_id, std::optional<std::string_view> config_id);
    Result<ResolvedEnv> resolve_env(const model::RunConfig& cfg);
    void trim_logs(std::string_view project_id, std::string_view instance_id);

    // ---- Output and exit of a run ----
    void on_output(const std::shared_ptr<Instance>& inst, std::string_view stream, std::span<std::string> lines,
                   model::ReadyMode::Kind ready);
    void on_exit(const std::shared_ptr<Instance>& inst, std::optional<int32_t> code);
    void poll_http(const std::shared_ptr<Instance>& inst, const std::string& url);

    // ---- Stopping, status and the rest of a run's life ----
    Result<model::RunSnapshot> stop(std::string_view project_id);
    Result<model::RunSnapshot> restart(std::string_view project_id, std::optional<std::string_view> config_id,
                                       std::optional<std::string_view> spring_profile);
    Result<model::RunSnapshot> status(std::string_view project_id);
    // The same for a project the caller has just read from the store.
    Result<model::RunSnapshot> status_of_known(std::string_view project_id);
    Result<model::RunSnapshot> forget(std::string_view project_id);
    Result<model::LogBatch> logs(std::string_view project_id, uint64_t after, uint64_t limit,
                                 std::optional<std::string_view> grep, std::optional<std::string_view> level);
    std::vector<std::string> start_autostart_projects();
    void shutdown();
    Result<model::RunSnapshot> stored_snapshot(std::string_view project_id);
    Status disown(Instance& inst);
    Status finish_adopted_exit(Instance& inst);

    // ---- Package-script actions ----
    // At most one action per project, the latest, kept in memory (scripts.cpp).
    Result<model::ScriptRun> exec_script(std::string_view project_id, std::optional<std::string_view> config_id,
                                         std::string_view script, std::optional<std::string_view> version);
    // None when the project has had no action.
    Result<std::optional<model::ScriptRun>> script_run(std::string_view project_id);
    Result<model::LogBatch> script_logs(std::string_view project_id, uint64_t after, uint64_t limit,
                                        std::optional<std::string_view> grep, std::optional<std::string_view> level);
    // Stops the project's running package-script action; blocks up to the stop's waits.
    Result<model::ScriptRun> cancel_script(std::string_view project_id);

    // ---- Projects ----
    Result<model::ProjectView> add_project(std::string_view folder);
    Status remove_project(std::string_view project_id);
    // Most recently used first, then by name; built afresh on every call.
    Result<std::vector<model::ProjectView>> list_projects();
    Status touch_project(std::string_view project_id);
    Result<model::ProjectView> set_project_autostart(std::string_view project_id, bool enabled);
    Status reveal_project(std::string_view project_id);
    Status reveal_log(std::string_view project_id);
    Result<model::PackageVersion> package_version(std::string_view project_id);
    Result<std::vector<std::string>> list_spring_profiles(std::string_view project_id);
    Result<model::ProjectView> view_of(const model::Project& project);

    // ---- Groups ----
    // Group changes and actions hold group_mu_ throughout; the two reads do not.
    Result<std::vector<model::GroupView>> list_groups();
    Result<model::GroupView> group_view(std::string_view group_id);
    Result<model::GroupView> create_group(std::string_view name);
    Result<model::GroupView> rename_group(std::string_view group_id, std::string_view name);
    Status delete_group(std::string_view group_id);
    Result<model::GroupView> add_group_member(std::string_view group_id, std::string_view project_id,
                                              std::optional<std::string_view> config_id);
    Result<model::GroupView> remove_group_member(std::string_view group_id, std::string_view project_id);
    Result<model::GroupView> reorder_group_members(std::string_view group_id,
                                                   const std::vector<std::string>& project_ids);
    Result<model::GroupView> set_group_member_config(std::string_view group_id, std::string_view project_id,
                                                     std::optional<std::string_view> config_id);
    Result<model::GroupActionResult> start_group(std::string_view group_id);
    Result<model::GroupActionResult> stop_group(std::string_view group_id);
    Result<model::GroupActionResult> restart_group(std::string_view group_id);

    // ---- Run configurations ----
    // Secret values live only in the secret store under "{configId}:{key}".
    Result<std::vector<model::RunConfig>> list_configs(std::string_view project_id);
    Result<model::RunConfig> save_config(model::RunConfig cfg);
    Result<model::RunConfig> duplicate_config(std::string_view config_id);
    Status delete_config(std::string_view config_id);
    Result<model::RunConfig> present_config(model::RunConfig cfg);
    Result<std::vector<model::EnvVar>> persist_env(std::string_view config_id,
                                                   const std::vector<model::EnvVar>& edited,
                                                   const std::vector<model::EnvVar>& previous);
    // Failures are ignored: a leftover item is harmless.
    void delete_secret_values(const model::RunConfig& cfg);

private:
    Engine(fs::path logs_dir, store::Store store, std::shared_ptr<secrets::SecretStore> secrets,
           EngineOptions options);
    Status reconcile(const model::InstanceRow& row);
    // A plan's child with piped output, leading a new process group.
    platform::SpawnOptions piped_spawn_options(const launch::LaunchPlan& plan) const;
    Status stop_instance(const std::shared_ptr<Instance>& inst);
    // Package-script actions, for shutdown: cancels every running one, and
    // tells whether any still runs.
    void cancel_running_scripts();
    bool any_script_running();
    Result<model::ScriptRun> exec_inner(const std::shared_ptr<Engine>& self, const model::Project& project,
                                        std::optional<std::string_view> config_id, std::string_view script,
                                        std::optional<std::string_view> version);
    // Groups.
    Status ensure_member_config(std::string_view project_id, std::string_view config_id);
    model::GroupMemberResult start_member(const model::GroupMemberView& m);
    model::GroupMemberResult stop_member(const model::GroupMemberView& m);

    const fs::path logs_dir_;
    const std::shared_ptr<secrets::SecretStore> secrets_;
    const EngineEnv env_;
    const std::shared_ptr<const process::ProcTable> procs_;
    const EngineOptions options_;

    store::LockedStore store_;

    mutable std::mutex group_mu_;  // serialises group operations

    mutable std::mutex starting_mu_;
    std::set<std::string, std::less<>> starting_;

    mutable std::mutex instances_mu_;
    std::map<std::string, std::shared_ptr<Instance>, std::less<>> instances_;

    mutable std::mutex exec_starting_mu_;
    std::set<std::string, std::less<>> exec_starting_;

    mutable std::mutex actions_mu_;
    std::map<std::string, std::shared_ptr<ScriptAction>, std::less<>> actions_;

    std::atomic<bool> closing_{false};
};

// A new identifier: a random version-4 UUID as 32 lower-case hex digits. Io
// when the kernel cannot supply randomness.
Result<std::string> new_id();

// A group name trimmed and checked: one line, 1 to 80 characters.
Result<std::string> clean_group_name(std::string_view name);
model::GroupMemberResult member_result(const model::GroupMemberView& m, model::GroupMemberOutcome outcome,
                                       std::string message);

}  // namespace quorvane_core::engine
