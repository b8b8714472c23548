/*
 * Owns the services behind the front ends' operations and passes each call to the service
 * responsible for it, with all of them working on one shared Context. Opening goes from the data
 * directory to the store, then to the Context and the services, and ends by taking over runs left
 * in the store, so a caller never receives an engine that has not looked at them. Shutting down
 * sets the closing flag first and then repeats stop passes until nothing is active or starting, or
 * the deadline has passed. The store is closed separately and last, since stopping runs still
 * needs it.
 */
#include "engine/engine.hpp"

#include <thread>

#include "engine/groups.hpp"
#include "engine/projects.hpp"
#include "engine/run_configs.hpp"
#include "engine/runs.hpp"
#include "engine/script_actions.hpp"
#include "paths/paths.hpp"

namespace quorvane_core::engine {

// Members are initialised in the order the class declares them, not the order written here, and
// each service is given the ones built before it. Moving configs_ after projects_ in the header
// would hand Projects an empty pointer. The parameter is moved from in the first step, so the
// later ones read ctx_.
Engine::Engine(std::shared_ptr<Context> ctx)
    : ctx_(std::move(ctx)),
      runs_(std::make_shared<Runs>(ctx_)),
      actions_(std::make_shared<ScriptActions>(ctx_)),
      configs_(std::make_shared<RunConfigs>(ctx_, runs_)),
      projects_(std::make_shared<Projects>(ctx_, runs_, actions_, configs_)),
      groups_(std::make_shared<Groups>(ctx_, runs_)) {}

// Only releases the engine's references. It calls neither shutdown nor close_store itself, so an
// owner that wants runs stopped and the database closed in order makes those calls first.
Engine::~Engine() = default;

Result<std::shared_ptr<Engine>> Engine::open(std::shared_ptr<secrets::SecretStore> secrets, EngineOptions options) {
    auto dir = paths::ensure_app_dir();
    if (!dir) return fail(dir.error());
    return open_at(*dir / paths::db_file_name, std::move(secrets), std::move(options));
}

Result<std::shared_ptr<Engine>> Engine::open_at(const fs::path& db_path,
                                                std::shared_ptr<secrets::SecretStore> secrets,
                                                EngineOptions options) {
    fs::path parent = db_path.parent_path();
    // A bare file name such as "x.db" has an empty parent, meaning the current directory. There is
    // nothing to create then, and asking for an empty path would fail.
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        // The error code decides, not the return value: create_directories also returns false when
        // the directory already exists, which is fine here.
        if (ec) return fail(Error::io(ec));
    }
    // Logs sit beside the database: "data/x.db" gives "data/logs", and a bare "x.db" gives "logs"
    // under the current directory.
    fs::path logs_dir = parent.empty() ? fs::path("logs") : parent / "logs";
    auto st = store::Store::open(db_path);
    if (!st) return fail(st.error());
    auto ctx = std::make_shared<Context>(std::move(logs_dir), std::move(*st), std::move(secrets), std::move(options));
    // The constructor is private, so make_shared cannot reach it.
    auto engine = std::shared_ptr<Engine>(new Engine(std::move(ctx)));
    // Runs before the engine is handed out, so no caller can start a project ahead of the
    // takeover. On failure the half-opened engine is dropped and the caller gets only the error.
    if (auto ok = engine->runs_->adopt_stored(); !ok) return fail(ok.error());
    return engine;
}

void Engine::shutdown() { shutdown_with_progress({}); }

void Engine::shutdown_with_progress(const std::function<void()>& progress) {
    // Set before the first stop pass; otherwise a start could slip in behind it. The release store
    // pairs with the acquire load in Context::closing().
    ctx_->closing_flag.store(true, std::memory_order_release);
    auto deadline = std::chrono::steady_clock::now() + ctx_->options.shutdown_deadline;
    for (;;) {
        // Repeated on each pass, because a start already under way when the flag was set may
        // become a run only after an earlier pass has finished.
        runs_->stop_all(progress);
        actions_->cancel_running();
        // Starts are read before active runs on purpose. A start that turns into a run between the
        // two reads is still caught by the second; in the other order it could be missed by both.
        bool pending = runs_->starting_any() || actions_->starting_any();
        bool active = runs_->any_active() || actions_->any_running();
        if (!active && !pending) return;
        // Checked only after a pass, so even a deadline of zero gets one full round of stopping,
        // and a slow round can run beyond it. Giving up looks the same to the caller as finishing.
        if (std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}

void Engine::close_store() { ctx_->store.close(); }

// ---- Runs ----

Result<model::RunSnapshot> Engine::start(Text project_id, OptText config_id, OptText spring_profile) {
    return runs_->start(project_id, config_id, spring_profile);
}
Result<model::RunSnapshot> Engine::stop(Text project_id) { return runs_->stop(project_id); }
Result<model::RunSnapshot> Engine::restart(Text project_id, OptText config_id, OptText spring_profile) {
    return runs_->restart(project_id, config_id, spring_profile);
}
Result<model::RunSnapshot> Engine::status(Text project_id) { return runs_->status(project_id); }
Result<model::RunSnapshot> Engine::forget(Text project_id) { return runs_->forget(project_id); }
// The engine reads a page after a line number, 0 being before the first
// line, so "from the start" and "after 0" are the same page.
Result<model::LogBatch> Engine::logs(Text project_id, const model::LogQuery& query) {
    return runs_->logs(project_id, query.after.value_or(0), query.limit, query.grep, query.level);
}
std::vector<std::string> Engine::start_autostart_projects() { return runs_->start_autostart_projects(); }

// ---- Package-script actions ----

Result<model::ScriptRun> Engine::exec_script(Text project_id, OptText config_id, Text script, OptText version) {
    return actions_->exec_script(project_id, config_id, script, version);
}
Result<std::optional<model::ScriptRun>> Engine::script_run(Text project_id) {
    return actions_->script_run(project_id);
}
Result<model::LogBatch> Engine::script_logs(Text project_id, const model::LogQuery& query) {
    return actions_->script_logs(project_id, query.after.value_or(0), query.limit, query.grep, query.level);
}
Result<model::ScriptRun> Engine::cancel_script(Text project_id) { return actions_->cancel_script(project_id); }

// ---- Projects ----

Result<model::ProjectView> Engine::add_project(Text folder) { return projects_->add_project(folder); }
Status Engine::remove_project(Text project_id) { return projects_->remove_project(project_id); }
Result<std::vector<model::ProjectView>> Engine::list_projects() { return projects_->list_projects(); }
Status Engine::touch_project(Text project_id) { return projects_->touch_project(project_id); }
Result<model::ProjectView> Engine::set_project_autostart(Text project_id, bool enabled) {
    return projects_->set_project_autostart(project_id, enabled);
}
Status Engine::reveal_project(Text project_id) { return projects_->reveal_project(project_id); }
Status Engine::reveal_log(Text project_id) { return projects_->reveal_log(project_id); }
Result<model::PackageVersion> Engine::package_version(Text project_id) {
    return projects_->package_version(project_id);
}
Result<std::vector<std::string>> Engine::list_spring_profiles(Text project_id) {
    return projects_->list_spring_profiles(project_id);
}

// ---- Run configurations ----

Result<std::vector<model::RunConfig>> Engine::list_configs(Text project_id) {
    return configs_->list_configs(project_id);
}
Result<model::RunConfig> Engine::save_config(model::RunConfig cfg) { return configs_->save_config(std::move(cfg)); }
Result<model::RunConfig> Engine::duplicate_config(Text config_id) { return configs_->duplicate_config(config_id); }
Status Engine::delete_config(Text config_id) { return configs_->delete_config(config_id); }

// ---- Groups ----

Result<std::vector<model::GroupView>> Engine::list_groups() { return groups_->list_groups(); }
Result<model::GroupView> Engine::group_view(Text group_id) { return groups_->group_view(group_id); }
Result<model::GroupView> Engine::create_group(Text name) { return groups_->create_group(name); }
Result<model::GroupView> Engine::rename_group(Text group_id, Text name) {
    return groups_->rename_group(group_id, name);
}
Status Engine::delete_group(Text group_id) { return groups_->delete_group(group_id); }
Result<model::GroupView> Engine::add_group_member(Text group_id, Text project_id, OptText config_id) {
    return groups_->add_group_member(group_id, project_id, config_id);
}
Result<model::GroupView> Engine::remove_group_member(Text group_id, Text project_id) {
    return groups_->remove_group_member(group_id, project_id);
}
Result<model::GroupView> Engine::reorder_group_members(Text group_id, const std::vector<std::string>& project_ids) {
    return groups_->reorder_group_members(group_id, project_ids);
}
Result<model::GroupView> Engine::set_group_member_config(Text group_id, Text project_id, OptText config_id) {
    return groups_->set_group_member_config(group_id, project_id, config_id);
}
Result<model::GroupActionResult> Engine::start_group(Text group_id) { return groups_->start_group(group_id); }
Result<model::GroupActionResult> Engine::stop_group(Text group_id) { return groups_->stop_group(group_id); }
Result<model::GroupActionResult> Engine::restart_group(Text group_id) { return groups_->restart_group(group_id); }

}  // namespace quorvane_core::engine
