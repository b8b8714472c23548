// Projects: adding, removing, listing and inspecting the folders the user works with.

#include <system_error>

#include "detect/detection.hpp"
#include "detect/package_json.hpp"
#include "detect/spring_profiles.hpp"
#include "engine/projects.hpp"
#include "idea/idea.hpp"
#include "model/time.hpp"
#include "paths/paths.hpp"
#include "platform/platform.hpp"
#include "text/text.hpp"
#include "version/version.hpp"

namespace quorvane_core::engine {

namespace {

// The last component of the folder, or "project" when there is none usable.
std::string project_name(const fs::path& canonical) {
    // For "/work/shop" this gives "shop"; for the root "/" filename() is empty and the fallback
    // applies. A folder name need not be valid UTF-8 on every file system, hence the second test.
    std::string name = canonical.filename().string();
    if (name.empty() || !text::is_valid_utf8(name)) return "project";
    return name;
}

}  // namespace

// For a project on its own: the null tells Runs that no run record was read beforehand.
Result<model::ProjectView> Projects::view_of(const model::Project& project) {
    return view_of(project, nullptr);
}

// Takes the project by value so that its strings can be moved into the view. The folder path and
// the id are used first and moved last; moving them earlier would hand emptied strings to the
// launcher and run look-ups.
Result<model::ProjectView> Projects::view_of(model::Project project,
                                             const std::optional<model::InstanceRow>* stored) {
    model::ProjectView v;
    const fs::path folder(project.path);
    // Only a Node project gets the script fields filled; for other build types they keep their
    // default values.
    if (project.build_type != model::BuildType::Node) {
        v.launcher = detect::launcher_name(folder, project.build_type);
    } else {
        // The page lists projects every 700 ms: the manifest is read and
        // parsed only when it or the folder changed.
        NodeViewParts parts = node_views_.parts(folder);
        v.launcher = std::move(parts.launcher);
        v.scripts = std::move(parts.scripts);
        v.package_scripts = std::move(parts.package_scripts);
        v.script_commands = std::move(parts.script_commands);
    }
    // `stored` has three cases: null when no record was read, a pointer to an empty optional when
    // the list found no run, and a pointer to a row when it found one. An error here fails the
    // whole view.
    auto run = runs_->status_of_listed(project.id, stored);
    if (!run) return fail(run.error());
    v.run = std::move(*run);
    v.id = std::move(project.id);
    v.name = std::move(project.name);
    v.path = std::move(project.path);
    v.build_type = project.build_type;
    v.spring_boot = project.spring_boot;
    v.created_at = std::move(project.created_at);
    v.last_used_at = std::move(project.last_used_at);
    v.autostart = project.autostart;
    return v;
}

// Everything up to the new ids only reads, so an early failure leaves nothing behind. After that
// secrets are written before the rows, and each later failure takes back the secrets written so
// far.
Result<model::ProjectView> Projects::add_project(std::string_view folder) {
    auto canonical = paths::canonicalize_existing(fs::path(std::string(text::trim(folder))));
    if (!canonical) return fail(canonical.error());
    std::error_code ec;
    // The error_code overload does not throw; a folder that cannot be examined yields false and is
    // refused like a plain file.
    if (!fs::is_directory(*canonical, ec)) return fail(Error::invalid("请选择项目目录"));
    const std::string path_text = canonical->string();

    // Looked up by the same canonical text that goes into row.path, so different spellings that
    // resolve to one folder count as the same project.
    auto existing = ctx_->store.with([&](store::Store& s) { return s.project_by_path(path_text); });
    if (!existing) return fail(existing.error());
    if (*existing) return fail(Error::invalid("该目录已经添加"));

    auto detected = detect::detect_project(*canonical);
    if (!detected) return fail(detected.error());

    auto project_id = new_id();
    if (!project_id) return fail(project_id.error());
    model::Project row;
    row.id = std::move(*project_id);
    row.name = project_name(*canonical);
    row.path = path_text;
    row.build_type = detected->build_type;
    row.spring_boot = detected->spring_boot;
    row.created_at = model::now_rfc3339();
    row.last_used_at = row.created_at;
    row.autostart = false;

    // Empty when detection found no jar; the loop below then leaves an empty jar_path empty.
    const std::string jar_text = detected->jar ? detected->jar->string() : std::string();
    const idea::UserEnv ide = ctx_->options.ide_env ? *ctx_->options.ide_env : idea::UserEnv::from_process();
    // Imported configurations come first. Only when there are none are initial ones made: from the
    // detected scripts for Node, otherwise a single default with the detected jar and active
    // Spring profile.
    std::vector<model::RunConfig> configs = idea::import_run_configs(*canonical, row.build_type, ide);
    if (configs.empty()) {
        if (row.build_type == model::BuildType::Node) {
            configs = detect::initial_node_configs(row.id, detected->scripts);
        } else {
            model::RunConfig c = model::RunConfig::new_default(row.id, jar_text);
            if (auto profile = detect::active_spring_profile(*canonical)) c.spring_profile = *profile;
            configs.push_back(std::move(c));
        }
    }
    // Runs for imported and initial configurations alike, and before persist_env, so the
    // configurations are complete when they are written.
    idea::apply_idea_maven_settings(*canonical, row.build_type, configs, ide);

    // Gives each configuration its own id and owner and moves its secrets out. If the third of
    // three fails (i = 2), the secrets of 0 and 1 are deleted before the error is returned.
    for (std::size_t i = 0; i < configs.size(); ++i) {
        model::RunConfig& c = configs[i];
        auto config_id = new_id();
        // Configuration i has written no secret yet at this point, so only those before it need
        // undoing.
        if (!config_id) {
            for (std::size_t j = 0; j < i; ++j) configs_->delete_secret_values(configs[j]);
            return fail(config_id.error());
        }
        c.id = std::move(*config_id);
        c.project_id = row.id;
        if (c.jar_path.empty()) c.jar_path = jar_text;
        // The id has to be set by now because it is part of the secret account name. The previous
        // list is empty, as a fresh id has no earlier variables.
        auto env = configs_->persist_env(c.id, c.env_vars, {});
        if (!env) {
            for (std::size_t j = 0; j < i; ++j) configs_->delete_secret_values(configs[j]);
            // The failing configuration's own earlier writes too: its id is
            // fresh, so every item under it was written by this call.
            model::RunConfig partial = c;
            // persist_env trims a key before it builds the account name, but c still holds the
            // untrimmed keys. " TOKEN " was stored under "TOKEN", and a deletion with the raw key
            // would miss it.
            for (auto& v : partial.env_vars) v.key = std::string(text::trim(v.key));
            configs_->delete_secret_values(partial);
            return fail(env.error());
        }
        // From here on the configuration carries no secret values, so the rows written below do
        // not contain them.
        c.env_vars = std::move(*env);
    }

    // The project and its configurations go to the store in one call. If it fails, every
    // configuration already has its final id and trimmed keys, which is what delete_secret_values
    // needs to find the items.
    Status written = ctx_->store.with([&](store::Store& s) { return s.add_project(row, configs); });
    if (!written) {
        for (const auto& c : configs) configs_->delete_secret_values(c);
        return fail(written.error());
    }
    return view_of(row);
}

Result<std::vector<model::ProjectView>> Projects::list_projects() {
    // Projects and their run records come from one store call, which spares a separate read of the
    // run for each project.
    auto projects = ctx_->store.with([](store::Store& s) { return s.list_projects_with_runs(); });
    if (!projects) return fail(projects.error());
    std::vector<model::ProjectView> out;
    out.reserve(projects->size());
    for (auto& p : *projects) {
        // A record that could not be read is read again on its own, which
        // fails the list with its error as a read per project would.
        auto v = view_of(std::move(p.project), p.run ? &*p.run : nullptr);
        // One project that cannot be shown fails the whole list; no partial list is returned.
        if (!v) return fail(v.error());
        out.push_back(std::move(*v));
    }
    return out;
}

Status Projects::touch_project(std::string_view project_id) {
    if (auto p = ctx_->ensure_project(project_id); !p) return fail(p.error());
    const std::string now = model::now_rfc3339();
    return ctx_->store.with([&](store::Store& s) { return s.touch_project(project_id, now); });
}

Result<model::ProjectView> Projects::set_project_autostart(std::string_view project_id, bool enabled) {
    if (auto p = ctx_->ensure_project(project_id); !p) return fail(p.error());
    auto changed = ctx_->store.with([&](store::Store& s) { return s.set_project_autostart(project_id, enabled); });
    if (!changed) return fail(changed.error());
    // False means that no row was changed: the project went away between the check above and this
    // update.
    if (!*changed) return fail(Error::not_found());
    // Read again so that the view shows the stored row. This is a separate hold of the store, so
    // the row may have vanished once more and is tested again.
    auto row = ctx_->store.with([&](store::Store& s) { return s.project(project_id); });
    if (!row) return fail(row.error());
    if (!*row) return fail(Error::not_found());
    return view_of(**row);
}

Status Projects::reveal_project(std::string_view project_id) {
    auto p = ctx_->ensure_project(project_id);
    if (!p) return fail(p.error());
    const fs::path folder(p->path);
    // A handler given in the options takes the place of the platform call; reveal_log follows the
    // same rule.
    return ctx_->options.open_directory ? ctx_->options.open_directory(folder) : platform::open_directory(folder);
}

Status Projects::reveal_log(std::string_view project_id) {
    auto snap = runs_->status(project_id);
    if (!snap) return fail(snap.error());
    // The log path is built from the instance id, so without an instance there is no file to point
    // to.
    if (snap->instance_id.empty()) return fail(Error::invalid("还没有日志文件"));
    auto path = paths::instance_log_path(ctx_->logs_dir, snap->project_id, snap->instance_id);
    if (!path) return fail(path.error());
    return ctx_->options.reveal_file ? ctx_->options.reveal_file(*path) : platform::reveal_file(*path);
}

Result<model::PackageVersion> Projects::package_version(std::string_view project_id) {
    auto p = ctx_->ensure_project(project_id);
    if (!p) return fail(p.error());
    if (p->build_type != model::BuildType::Node) return fail(Error::invalid("只有 Node 项目可以设置版本"));
    return version::inspect(fs::path(p->path));
}

Result<std::vector<std::string>> Projects::list_spring_profiles(std::string_view project_id) {
    auto p = ctx_->ensure_project(project_id);
    if (!p) return fail(p.error());
    return detect::spring_profile_names(fs::path(p->path));
}

// The removal goes in an order that never loses a secret of a project that
// still exists.
Status Projects::remove_project(std::string_view project_id) {
    // Kept for its path, which is still needed to clear the cached Node view after the row is
    // gone.
    auto project = ctx_->ensure_project(project_id);
    if (!project) return fail(project.error());

    std::string checked_instance;  // empty: the project had no instance
    // An active run is stopped first, and a failed stop ends the removal with nothing deleted. A
    // run of unknown ownership is refused outright.
    if (auto inst = runs_->instance(project_id)) {
        if (inst->status() == model::RunStatus::Unknown)
            return fail(Error::invalid("有一条无法确认归属的运行记录。请先清除记录，再移除项目。"));
        if (inst->is_active())
            if (auto stopped = runs_->stop(project_id); !stopped) return fail(stopped.error());
        // Remembered so that the reservation below can tell this instance from one started in the
        // meantime.
        checked_instance = inst->instance_id;
    }

    // Read before the rows are deleted, since the configuration ids and variable keys name the
    // secrets to remove afterwards.
    auto configs = ctx_->store.with([&](store::Store& s) { return s.list_configs(project_id); });
    if (!configs) return fail(configs.error());

    // Answers "没有正在执行的动作" for a finished action, which is fine here.
    if (actions_->has_action(project_id)) (void)actions_->cancel_script(project_id);

    // A start from the other front end may have slipped in since the stop.
    // Refused then; otherwise the project stays reserved so that no start can
    // begin before the row is gone.
    if (auto ok = runs_->reserve_for_removal(project_id, checked_instance); !ok) return ok;
    actions_->drop(project_id);
    auto deleted = ctx_->store.with([&](store::Store& s) { return s.delete_project(project_id); });
    // Released before the result is looked at, so a failed deletion does not leave the project
    // reserved and unable to start.
    runs_->release(project_id);
    if (!deleted) return fail(deleted.error());

    // Only now that the rows are gone: a failed DELETE must not cost secrets
    // of configurations that still exist.
    for (const auto& c : *configs) configs_->delete_secret_values(c);
    node_views_.forget(fs::path(project->path));
    // The id becomes part of the path of a recursive deletion, so an id that safe_id rejects skips
    // this step and its logs stay. Errors of the deletion itself are ignored: the rows are gone
    // and the project counts as removed.
    if (paths::safe_id(project_id)) {
        std::error_code ec;
        fs::remove_all(ctx_->logs_dir / std::string(project_id), ec);
    }
    return {};
}

}  // namespace quorvane_core::engine
