#include "engine/engine.hpp"

#include <cstdio>
#include <cstdlib>

#include "model/time.hpp"
#include "paths/paths.hpp"
#include "platform/random.hpp"
#include "text/text.hpp"

namespace quorvane_core::engine {

using model::RunStatus;

namespace {

constexpr std::string_view gone_text = "进程已不存在";

}  // namespace

EngineEnv engine_env_from_process() {
    EngineEnv env;
    if (const char* p = std::getenv("PATH"); p && text::is_valid_utf8(p)) env.app_path = std::string(p);
    env.host = node_runtime::host_env_from_process();
    return env;
}

Result<std::string> new_id() { return platform::random_uuid(); }

Engine::Engine(fs::path logs_dir, store::Store store, std::shared_ptr<secrets::SecretStore> secrets,
               EngineOptions options)
    : logs_dir_(std::move(logs_dir)),
      secrets_(std::move(secrets)),
      env_(options.env ? *options.env : engine_env_from_process()),
      procs_(options.procs ? options.procs : process::system_proc_table()),
      options_(std::move(options)),
      store_(std::move(store)) {}

Result<std::shared_ptr<Engine>> Engine::open(std::shared_ptr<secrets::SecretStore> secrets, EngineOptions options) {
    auto dir = paths::ensure_app_dir();
    if (!dir) return fail(dir.error());
    return open_at(*dir / paths::db_file_name, std::move(secrets), std::move(options));
}

Result<std::shared_ptr<Engine>> Engine::open_at(const fs::path& db_path,
                                                std::shared_ptr<secrets::SecretStore> secrets,
                                                EngineOptions options) {
    fs::path parent = db_path.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return fail(Error::io(ec));
    }
    fs::path logs_dir = parent.empty() ? fs::path("logs") : parent / "logs";
    auto st = store::Store::open(db_path);
    if (!st) return fail(st.error());
    auto engine = std::shared_ptr<Engine>(new Engine(std::move(logs_dir), std::move(*st), std::move(secrets),
                                                     std::move(options)));
    auto rows = engine->store_.with([](store::Store& s) { return s.live_instances(); });
    if (!rows) return fail(rows.error());
    for (const auto& row : *rows)
        if (auto ok = engine->reconcile(row); !ok) return fail(ok.error());
    return engine;
}

Status Engine::reconcile(const model::InstanceRow& row) {
    uint32_t pid = row.pid.value_or(0);
    if (pid == 0 || !procs_->running(pid)) {
        model::InstanceRow r = row;
        r.status = row.status == RunStatus::Starting || row.status == RunStatus::StartFailed ? RunStatus::StartFailed
                                                                                            : RunStatus::Stopped;
        if (r.error_message.empty() || r.error_message == adopted_notice) r.error_message = std::string(gone_text);
        if (r.stopped_at.empty()) r.stopped_at = model::now_rfc3339();
        return store_.with([&](store::Store& s) { return s.upsert_instance(r); });
    }
    std::string current = procs_->marker(pid);
    if (!row.os_start.empty() && !current.empty() && current == row.os_start) {
        RunStatus status = row.status == RunStatus::StartFailed || row.status == RunStatus::Stopping
                               ? row.status
                               : RunStatus::Running;
        auto inst = Instance::adopted(row, status, adopted_notice, open_log(row.project_id, row.instance_id), procs_);
        if (auto ok = persist(*inst); !ok) return ok;
        std::lock_guard hold(instances_mu_);
        instances_[row.project_id] = std::move(inst);
        return {};
    }
    auto inst = Instance::adopted(row, RunStatus::Unknown, {}, open_log(row.project_id, row.instance_id), procs_);
    inst->mark_unknown(std::string(reused_pid_text));
    inst->append("system", reused_pid_text);
    if (auto ok = persist(*inst); !ok) return ok;
    std::lock_guard hold(instances_mu_);
    instances_[row.project_id] = std::move(inst);
    return {};
}

Status Engine::persist(const Instance& inst) {
    return store_.with([&](store::Store& s) { return s.upsert_instance(inst.row()); });
}

Result<std::shared_ptr<Engine>> Engine::handle() {
    if (auto self = weak_from_this().lock()) return self;
    return fail(Error::invalid("运行引擎已关闭"));
}

std::shared_ptr<Instance> Engine::instance(std::string_view project_id) const {
    std::lock_guard hold(instances_mu_);
    auto it = instances_.find(project_id);
    return it == instances_.end() ? nullptr : it->second;
}

Result<model::Project> Engine::ensure_project(std::string_view project_id) {
    auto p = store_.with([&](store::Store& s) { return s.project(project_id); });
    if (!p) return fail(p.error());
    if (!*p) return fail(Error::not_found());
    return std::move(**p);
}

std::optional<logs::DiskLog> Engine::open_log(std::string_view project_id, std::string_view instance_id) {
    auto path = paths::instance_log_path(logs_dir_, project_id, instance_id);
    if (!path) return std::nullopt;
    auto log = logs::DiskLog::create(*path);
    if (!log) return std::nullopt;
    return std::optional<logs::DiskLog>(std::move(*log));
}

}  // namespace quorvane_core::engine
