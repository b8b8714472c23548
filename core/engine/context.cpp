/*
 * Holds the shared steps around a run: reading the process environment, choosing a configuration,
 * resolving its variables, starting the child and handling its log files. pick_config selects the
 * stored configuration, resolve_env turns its variables into plain values plus a list of texts to
 * mask, and spawn_child starts a finished launch plan. Most failures come back as Result errors;
 * open_log and trim_logs give no reason when something fails.
 */
#include "engine/context.hpp"

#include <cstdlib>

#include "engine/texts.hpp"
#include "engine/tool_check.hpp"
#include "paths/dir_entries.hpp"
#include "paths/paths.hpp"
#include "platform/random.hpp"
#include "text/text.hpp"

namespace quorvane_core::engine {

EngineEnv engine_env_from_process() {
    EngineEnv env;
    // With PATH unset or not UTF-8, app_path stays empty and spawn_child then adds no PATH of its
    // own.
    if (const char* p = std::getenv("PATH"); p && text::is_valid_utf8(p)) env.app_path = std::string(p);
    env.host = node_runtime::host_env_from_process();
    return env;
}

Result<std::string> new_id() { return platform::random_uuid(); }

// Joins both parts with a colon, so "c1" and "TOKEN" give "c1:TOKEN". resolve_env looks secrets up
// under this name with the key trimmed, so a secret must be stored under the same form.
std::string secret_account(std::string_view config_id, std::string_view key) {
    std::string a(config_id);
    a += ':';
    a += key;
    return a;
}

// Members are initialised in the order the class declares them, not the order here. env and procs
// read the options parameter, so both must be declared before the options member that moves from
// it.
Context::Context(fs::path logs_dir, store::Store store, std::shared_ptr<secrets::SecretStore> secrets,
                 EngineOptions options)
    : logs_dir(std::move(logs_dir)),
      secrets(std::move(secrets)),
      env(options.env ? *options.env : engine_env_from_process()),
      procs(options.procs ? options.procs : process::system_proc_table()),
      options(std::move(options)),
      store(std::move(store)) {}

Result<model::Project> Context::ensure_project(std::string_view project_id) {
    auto p = store.with([&](store::Store& s) { return s.project(project_id); });
    if (!p) return fail(p.error());
    // The outer result reports a store failure, the inner one a project that does not exist.
    if (!*p) return fail(Error::not_found());
    return std::move(**p);
}

// A given id must exist and belong to the project. A missing or empty id falls back to the first
// configuration marked default, else to the first in the list.
Result<model::RunConfig> Context::pick_config(std::string_view project_id,
                                              std::optional<std::string_view> config_id) {
    auto s = store.lock();
    if (config_id && !config_id->empty()) {
        auto cfg = s->config(*config_id);
        if (!cfg) return fail(cfg.error());
        if (!*cfg) return fail(Error::not_found());
        if ((*cfg)->project_id != project_id) return fail(Error::invalid("配置不属于该项目"));
        return std::move(**cfg);
    }
    auto list = s->list_configs(project_id);
    if (!list) return fail(list.error());
    if (list->empty()) return fail(Error::invalid("项目还没有启动配置"));
    for (auto& c : *list)
        if (c.is_default) return std::move(c);
    return std::move(list->front());
}

// Stops at the first secret that cannot be read or does not exist, so the caller never gets a
// partly filled environment. Variables with a blank key are left out.
Result<ResolvedEnv> Context::resolve_env(const model::RunConfig& cfg) {
    ResolvedEnv out;
    for (const auto& v : cfg.env_vars) {
        std::string_view key = text::trim(v.key);
        if (key.empty()) continue;
        std::string value = v.value;
        if (v.secret) {
            auto got = secrets->get(secret_account(cfg.id, key));
            if (!got) return fail(got.error());
            if (!*got) return fail(Error::invalid("环境变量 " + v.key + " 的秘密值不存在，请重新填写"));
            value = std::move(**got);
            // Only secrets longer than three characters are masked: "abcd" is added, "abc" is not.
            if (text::char_count(value) > 3) out.masks.push_back(value);
        }
        out.env.emplace_back(v.key, std::move(value));
    }
    return out;
}

Error Context::closing_error() { return Error::invalid(std::string(closing_text)); }

Result<std::shared_ptr<process::ChildRun>> Context::spawn_child(const launch::LaunchPlan& plan) const {
    platform::SpawnOptions opts;
    opts.program = plan.program;
    opts.args = plan.args;
    // The child's PATH is the plan's entry, else the application's own.
    if (env.app_path && !launch::env_value(plan.env, "PATH")) opts.env.emplace_back("PATH", *env.app_path);
    for (const auto& kv : plan.env) opts.env.push_back(kv);
    opts.cwd = plan.cwd;
    opts.out = platform::Stdio::Pipe;
    opts.err = platform::Stdio::Pipe;
    opts.new_group = true;
    auto spawned = platform::spawn(opts);
    if (!spawned) return fail(map_spawn_error(spawned.error(), plan.program));
    // From here the ChildRun owns the process, which is why the closing case below goes through
    // it.
    auto child = process::ChildRun::own(std::move(*spawned), procs, options.stop_timing);
    if (!child) return fail(child.error());
    // Checked after the start, so a closing that began while the process was being spawned is
    // still noticed and the new child is given up.
    if (closing()) {
        (*child)->abandon();
        return fail(closing_error());
    }
    return child;
}

std::optional<logs::DiskLog> Context::open_log(std::string_view project_id, std::string_view instance_id) const {
    auto path = paths::instance_log_path(logs_dir, project_id, instance_id);
    if (!path) return std::nullopt;
    auto log = logs::DiskLog::create(*path);
    if (!log) return std::nullopt;
    return std::optional<logs::DiskLog>(std::move(*log));
}

void Context::trim_logs(std::string_view project_id, std::string_view instance_id) const {
    // The id becomes a folder name below logs_dir, so it is checked before the path is built and
    // anything is deleted.
    if (!paths::safe_id(project_id)) return;
    for (const auto& entry : paths::dir_entries(logs_dir / std::string(project_id))) {
        std::error_code e2;
        if (!entry.is_regular_file(e2)) continue;
        // Matching by prefix keeps all files whose names begin with the id, whatever suffix
        // follows.
        if (entry.path().filename().string().starts_with(instance_id)) continue;
        // A failed removal is ignored: that file stays and the loop goes on.
        fs::remove(entry.path(), e2);
    }
}

}  // namespace quorvane_core::engine
