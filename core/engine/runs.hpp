#pragma once
// The runs of the projects: at most one instance per project, in memory and
// mirrored into the project's run record. Starting, stopping, restarting,
// status, forgetting, logs, login autostart, taking over the runs an earlier
// start of the application left, and the run side of the shutdown. A run's
// threads (readers, waiter, readiness probe) hold this service and their run.
//
// Lock order (a later lock is never held while an earlier one is taken):
//   starting_ -> instances_mu_ -> a run's state lock -> its child's lock
//   store lock -> a run's state lock (persist -> Instance::row)
// The store lock and instances_mu_ are never held together; a run's log-file
// lock is taken before its buffer lock and neither is held with any other. No lock is held while a tool check, a
// spawn, a stop wait or an HTTP probe runs.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/context.hpp"
#include "engine/instance.hpp"
#include "engine/reservations.hpp"

namespace quorvane_core::engine {

inline constexpr std::string_view reused_pid_text =
    "进程号已失效或被系统复用，Quorvane 不会结束它。确认旧进程后可以清除这条记录。";

class Runs : public std::enable_shared_from_this<Runs> {
public:
    explicit Runs(std::shared_ptr<Context> ctx) : ctx_(std::move(ctx)) {}
    Runs(const Runs&) = delete;
    Runs& operator=(const Runs&) = delete;

    // At opening: every record that may still have a process is taken over
    // as a run, or closed when its process is gone.
    Status adopt_stored();

    Result<model::RunSnapshot> start(std::string_view project_id, std::optional<std::string_view> config_id,
                                     std::optional<std::string_view> spring_profile);
    Result<model::RunSnapshot> stop(std::string_view project_id);
    Result<model::RunSnapshot> restart(std::string_view project_id, std::optional<std::string_view> config_id,
                                       std::optional<std::string_view> spring_profile);
    Result<model::RunSnapshot> status(std::string_view project_id);
    // The same for a project the caller has just read from the store.
    Result<model::RunSnapshot> status_of_known(std::string_view project_id);
    // The same with the project's run record as the caller read it along
    // with the project (the list reads all in one query), used when the run
    // is not in memory; null: not read.
    Result<model::RunSnapshot> status_of_listed(std::string_view project_id,
                                                const std::optional<model::InstanceRow>* stored);
    Result<model::RunSnapshot> forget(std::string_view project_id);
    Result<model::LogBatch> logs(std::string_view project_id, uint64_t after, uint64_t limit,
                                 std::optional<std::string_view> grep, std::optional<std::string_view> level);
    std::vector<std::string> start_autostart_projects();

    std::shared_ptr<Instance> instance(std::string_view project_id) const;
    // An active run of the project uses the configuration.
    bool config_in_use(std::string_view project_id, std::string_view config_id) const;

    // For removing a project: refused while a start is under way or when the
    // run is no longer the one checked (empty: none); otherwise the run leaves
    // memory and the project stays reserved like a start until release().
    Status reserve_for_removal(std::string_view project_id, std::string_view checked_instance);
    void release(std::string_view project_id) { starting_.erase(project_id); }

    // For the shutdown: stops every run, calling `progress` (when set) after
    // each that was active; whether a start is under way; whether any run is
    // still active.
    void stop_all(const std::function<void()>& progress = {});
    bool starting_any() const { return !starting_.empty(); }
    bool any_active() const;

private:
    Status reconcile(const model::InstanceRow& row);
    Status persist(const Instance& inst);
    Status stop_instance(const std::shared_ptr<Instance>& inst);
    Result<model::RunSnapshot> stored_snapshot(std::string_view project_id);
    Status disown(Instance& inst);
    Status finish_adopted_exit(Instance& inst);
    // What the run's threads do with its output, its exit and its probe.
    void on_output(const std::shared_ptr<Instance>& inst, std::string_view stream, const logs::LineChunk& chunk,
                   model::ReadyMode::Kind ready);
    void on_exit(const std::shared_ptr<Instance>& inst, std::optional<int32_t> code);
    void poll_http(const std::shared_ptr<Instance>& inst, const std::string& url);

    const std::shared_ptr<Context> ctx_;
    ReservedIds starting_;
    mutable std::mutex instances_mu_;
    std::map<std::string, std::shared_ptr<Instance>, std::less<>> instances_;
};

}  // namespace quorvane_core::engine
