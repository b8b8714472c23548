#pragma once
// Package-script actions: one-off runs of a Node project's package scripts
// beside the project's own run, at most one per project (the latest), kept in
// memory with its own buffer. An action's threads hold only the action.
//
// Lock order: exec_starting_ -> actions_mu_ -> an action's state lock -> its
// child's lock. No lock is held while a tool check, a spawn or a stop wait runs.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/context.hpp"
#include "engine/reservations.hpp"
#include "engine/script_action.hpp"

namespace quorvane_core::engine {

class ScriptActions {
public:
    explicit ScriptActions(std::shared_ptr<Context> ctx) : ctx_(std::move(ctx)) {}
    ScriptActions(const ScriptActions&) = delete;
    ScriptActions& operator=(const ScriptActions&) = delete;

    Result<model::ScriptRun> exec_script(std::string_view project_id, std::optional<std::string_view> config_id,
                                         std::string_view script, std::optional<std::string_view> version);
    // None when the project has had no action.
    Result<std::optional<model::ScriptRun>> script_run(std::string_view project_id);
    Result<model::LogBatch> script_logs(std::string_view project_id, uint64_t after, uint64_t limit,
                                        std::optional<std::string_view> grep, std::optional<std::string_view> level);
    // Stops the project's running action; blocks up to the stop's waits.
    Result<model::ScriptRun> cancel_script(std::string_view project_id);

    // For removing a project: whether it has an action, and forgetting it.
    bool has_action(std::string_view project_id) const;
    void drop(std::string_view project_id);

    // For the shutdown: cancels every running action; whether an action is
    // being started; whether any still runs.
    void cancel_running();
    bool starting_any() const { return !exec_starting_.empty(); }
    bool any_running() const;

private:
    Result<model::ScriptRun> exec_inner(const model::Project& project, std::optional<std::string_view> config_id,
                                        std::string_view script, std::optional<std::string_view> version);

    const std::shared_ptr<Context> ctx_;
    ReservedIds exec_starting_;
    mutable std::mutex actions_mu_;
    std::map<std::string, std::shared_ptr<ScriptAction>, std::less<>> actions_;
};

}  // namespace quorvane_core::engine
