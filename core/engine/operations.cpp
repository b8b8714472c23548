/*
 * Hands each remote call straight to the shared Engine and returns its Result as it came, failures
 * included. Nothing is checked, cached or locked at this level, so whatever rules an operation has
 * are kept by the engine. The one translation is in the two log readers, which unpack a LogQuery
 * into separate arguments and turn a missing start line into 0. The engine pointer is dereferenced
 * unchecked, so the binding has to be built with a non-null one.
 */
#include "engine/operations.hpp"

namespace quorvane_core::engine {

Result<std::vector<model::ProjectView>> EngineOperations::list_projects() { return engine_->list_projects(); }

Result<std::vector<model::GroupView>> EngineOperations::list_groups() { return engine_->list_groups(); }

Result<model::RunSnapshot> EngineOperations::status(Text project_id) { return engine_->status(project_id); }

// The engine reads a page after a line number, 0 being before the first
// line, so "from the start" and "after 0" are the same page.
Result<model::LogBatch> EngineOperations::logs(Text project_id, const model::LogQuery& query) {
    return engine_->logs(project_id, query.after.value_or(0), query.limit, query.grep, query.level);
}

Result<std::vector<model::RunConfig>> EngineOperations::list_configs(Text project_id) {
    return engine_->list_configs(project_id);
}

Result<std::vector<std::string>> EngineOperations::list_spring_profiles(Text project_id) {
    return engine_->list_spring_profiles(project_id);
}

// An empty optional inside a successful Result means there is no script run to report, which
// callers must keep apart from a failed Result.
Result<std::optional<model::ScriptRun>> EngineOperations::script_run(Text project_id) {
    return engine_->script_run(project_id);
}

Result<model::LogBatch> EngineOperations::script_logs(Text project_id, const model::LogQuery& query) {
    return engine_->script_logs(project_id, query.after.value_or(0), query.limit, query.grep, query.level);
}

// An absent config_id or spring_profile is passed on as absent, so the choice of a fallback is
// left to the engine.
Result<model::RunSnapshot> EngineOperations::start(Text project_id, OptText config_id, OptText spring_profile) {
    return engine_->start(project_id, config_id, spring_profile);
}

Result<model::RunSnapshot> EngineOperations::restart(Text project_id, OptText config_id, OptText spring_profile) {
    return engine_->restart(project_id, config_id, spring_profile);
}

Result<model::RunSnapshot> EngineOperations::stop(Text project_id) { return engine_->stop(project_id); }

Result<model::RunSnapshot> EngineOperations::forget(Text project_id) { return engine_->forget(project_id); }

Result<model::ScriptRun> EngineOperations::exec_script(Text project_id, OptText config_id, Text script,
                                                       OptText version) {
    return engine_->exec_script(project_id, config_id, script, version);
}

Result<model::ScriptRun> EngineOperations::cancel_script(Text project_id) {
    return engine_->cancel_script(project_id);
}

Result<model::GroupActionResult> EngineOperations::start_group(Text group_id) {
    return engine_->start_group(group_id);
}

Result<model::GroupActionResult> EngineOperations::stop_group(Text group_id) { return engine_->stop_group(group_id); }

Result<model::GroupActionResult> EngineOperations::restart_group(Text group_id) {
    return engine_->restart_group(group_id);
}

}  // namespace quorvane_core::engine
