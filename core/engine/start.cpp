// Starting a project's run: checks, planning, tool checks, spawn and hand-over
// to the run's threads.

#include <csignal>
#include <thread>
#include <unistd.h>

#include "engine/engine.hpp"
#include "engine/tool_check.hpp"
#include "launch/launch_plan.hpp"
#include "model/time.hpp"
#include "paths/paths.hpp"
#include "platform/fd.hpp"
#include "platform/spawn.hpp"
#include "process/reader.hpp"
#include "process/thread.hpp"
#include "process/waiter.hpp"
#include "text/text.hpp"

namespace quorvane_core::engine {

using model::RunStatus;

namespace {

// Starts a project's main run and gives the helpers that choose its configuration, build its
// environment and clear old logs. start() marks the project in starting_, plans and checks tools,
// spawns the child, stores the run's record and publishes the Instance in instances_ before it
// attaches the output and exit callbacks. Until those callbacks are attached, start() itself must
// abandon the child on each failure. Script runs use the same spawn options and environment
// helper.
constexpr std::string_view busy_text = "该项目已在启动、运行或停止中";
constexpr std::string_view closing_text = "应用正在退出";

}  // namespace

Result<model::RunConfig> Engine::pick_config(std::string_view project_id, std::optional<std::string_view> config_id) {
    auto s = store_.lock();
    // An empty id counts as no id and falls through to the default choice. A given id must exist
    // and belong to this project, so a configuration of another project is refused.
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
    // The first configuration marked default wins, else the first in the list: with A, B
    // (default), C the result is B, and with no mark it is A.
    for (auto& c : *list)
        if (c.is_default) return std::move(c);
    return std::move(list->front());
}

Result<ResolvedEnv> Engine::resolve_env(const model::RunConfig& cfg) {
    ResolvedEnv out;
    for (const auto& v : cfg.env_vars) {
        std::string_view key = text::trim(v.key);
        // Rows with a blank key are skipped, not treated as errors.
        if (key.empty()) continue;
        std::string value = v.value;
        if (v.secret) {
            // Secrets are looked up by configuration id and trimmed key, for example "c1:TOKEN". A
            // failing store and a missing value both end the start, so the child does not run with
            // a gap in its environment.
            auto got = secrets_->get(cfg.id + ":" + std::string(key));
            if (!got) return fail(got.error());
            if (!*got) return fail(Error::invalid("环境变量 " + v.key + " 的秘密值不存在，请重新填写"));
            value = std::move(**got);
            // A value of four characters becomes a mask, one of three does not: something as short
            // as "1" would match much ordinary output. The copy is taken before the value is moved
            // into the environment.
            if (text::char_count(value) > 3) out.masks.push_back(value);
        }
        out.env.emplace_back(v.key, std::move(value));
    }
    return out;
}

// Removes the project's log files whose names do not begin with the given run's id. It is best
// effort: a folder that cannot be opened ends it quietly, and an entry that cannot be examined or
// removed is passed over.
void Engine::trim_logs(std::string_view project_id, std::string_view instance_id) {
    // The id becomes part of a path that files are deleted under, so an unfit one stops here.
    if (!paths::safe_id(project_id)) return;
    std::error_code ec;
    fs::directory_iterator it(logs_dir_ / std::string(project_id), ec);
    if (ec) return;
    for (const auto& entry : it) {
        std::error_code e2;
        if (!entry.is_regular_file(e2)) continue;
        if (entry.path().filename().string().starts_with(instance_id)) continue;
        fs::remove(entry.path(), e2);
    }
}

platform::SpawnOptions Engine::piped_spawn_options(const launch::LaunchPlan& plan) const {
    platform::SpawnOptions opts;
    opts.program = plan.program;
    opts.args = plan.args;
    // The child's PATH is the plan's entry, else the application's own.
    if (env_.app_path && !launch::env_value(plan.env, "PATH")) opts.env.emplace_back("PATH", *env_.app_path);
    for (const auto& kv : plan.env) opts.env.push_back(kv);
    opts.cwd = plan.cwd;
    opts.out = platform::Stdio::Pipe;
    opts.err = platform::Stdio::Pipe;
    // The child gets a process group of its own, apart from the application's.
    opts.new_group = true;
    return opts;
}

Result<model::RunSnapshot> Engine::start(std::string_view project_id, std::optional<std::string_view> config_id,
                                         std::optional<std::string_view> spring_profile) {
    if (closing()) return fail(Error::invalid(std::string(closing_text)));
    auto project = ensure_project(project_id);
    if (!project) return fail(project.error());
    {
        // Both locks are held across the checks and the insert, so two starts cannot both find the
        // project free. starting_mu_ comes first.
        std::lock_guard s_hold(starting_mu_);
        std::lock_guard i_hold(instances_mu_);
        if (starting_.contains(project_id)) return fail(Error::conflict(std::string(busy_text)));
        if (auto it = instances_.find(project_id); it != instances_.end()) {
            // Tested ahead of blocks_start() because the remedy differs: the user has to clear the
            // record, not wait.
            if (it->second->status() == RunStatus::Unknown)
                return fail(Error::invalid("已有一条无法确认归属的运行记录。请先清除记录。"));
            if (it->second->blocks_start()) return fail(Error::conflict(std::string(busy_text)));
        }
        starting_.emplace(project_id);
    }
    // Takes the mark back on every return. By then a successful run is in instances_, where the
    // next start looks.
    struct Unmark {
        Engine* e;
        std::string id;
        ~Unmark() {
            std::lock_guard hold(e->starting_mu_);
            e->starting_.erase(id);
        }
    } unmark{this, std::string(project_id)};

    auto self = handle();
    if (!self) return fail(self.error());
    auto cfg = pick_config(project_id, config_id);
    if (!cfg) return fail(cfg.error());
    // Changes the local copy of the configuration, and does so before the environment is resolved
    // and the plan made from it.
    if (spring_profile)
        if (auto ok = launch::override_spring_profile(*cfg, *spring_profile); !ok) return fail(ok.error());
    auto resolved = resolve_env(*cfg);
    if (!resolved) return fail(resolved.error());
    std::vector<std::string> masks = std::move(resolved->masks);

    const std::string app_path = env_.app_path.value_or("");
    auto plan = launch::plan_launch(project->path, project->build_type, project->spring_boot, *cfg,
                                    std::move(resolved->env), app_path, env_.host);
    if (!plan) return fail(plan.error());

    if (project->build_type == model::BuildType::Node) {
        if (auto ok = ensure_node(*plan, !text::trim(cfg->node_path).empty(), env_.app_path); !ok)
            return fail(ok.error());
    } else if (auto ok = check_java(*plan, env_.app_path); !ok) {
        return fail(ok.error());
    }
    // The tool checks can take time; a shutdown begun meanwhile ends the start before a process
    // exists.
    if (closing()) return fail(Error::invalid(std::string(closing_text)));

    auto spawned = platform::spawn(piped_spawn_options(*plan));
    if (!spawned) return fail(map_spawn_error(spawned.error(), plan->program));
    auto owned = process::ChildRun::own(std::move(*spawned), procs_, options_.stop_timing);
    if (!owned) return fail(owned.error());
    std::shared_ptr<process::ChildRun> child = std::move(*owned);
    const uint32_t pid = child->pid();
    // The shutdown cannot find this child through instances_ yet, so it is abandoned here.
    if (closing()) {
        child->abandon();
        return fail(Error::invalid(std::string(closing_text)));
    }

    // The marker is read before anybody reaps the child, so the pid is still its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Stored beside the pid, since a pid alone may later belong to another process.
    std::string marker = procs_->marker(pid);

    auto fresh_id = new_id();
    if (!fresh_id) {
        child->abandon();
        return fail(fresh_id.error());
    }
    std::string instance_id = std::move(*fresh_id);
    auto log = open_log(project_id, instance_id);
    auto inst = Instance::fresh(FreshRun{std::string(project_id), instance_id, cfg->id, pid, std::move(marker),
                                         model::now_rfc3339(), std::move(masks), child},
                                std::move(log), procs_);
    inst->append("system", "启动: " + plan->display);
    if (plan->node_note) inst->append("system", *plan->node_note);
    if (project->build_type == model::BuildType::Gradle && !text::trim(cfg->jvm_args).empty())
        inst->append("system", "Gradle 的 JVM 参数通过 JAVA_TOOL_OPTIONS 传给本次进程，并使用了 --no-daemon。");
    const auto ready = plan->ready;
    // In this mode there is no readiness signal to wait for, so the run counts as running at once,
    // and the record saved next already says so.
    if (ready.kind == model::ReadyMode::Kind::Process) inst->mark_running();

    // The record is saved before the run is published. If that fails, the child is abandoned and
    // instances_ keeps what it had.
    if (auto ok = persist(*inst); !ok) {
        child->abandon();
        return fail(ok.error());
    }
    auto now = model::now_rfc3339();
    // Unlike for scripts, a failed stamp ends the start, and the child is abandoned.
    if (auto ok = store_.with([&](store::Store& s) { return s.touch_project(project_id, now); }); !ok) {
        child->abandon();
        return fail(ok.error());
    }
    {
        std::lock_guard hold(instances_mu_);
        instances_[std::string(project_id)] = inst;
    }
    // Runs once the new run is in place, and its id protects the log just opened.
    trim_logs(project_id, instance_id);

    // From here the run belongs to its threads; each holds the engine and the run.
    std::shared_ptr<Engine> engine = *self;
    child->start(
        [engine, inst, kind = ready.kind](std::string_view stream, std::span<std::string> lines) {
            engine->on_output(inst, stream, lines, kind);
        },
        [engine, inst](std::optional<int32_t> code) { engine->on_exit(inst, code); });
    // Polling gets a detached thread because start() must return without waiting for the service
    // to answer; the captured pointers keep engine and run alive for it.
    if (ready.kind == model::ReadyMode::Kind::Http)
        process::start_detached({}, [engine, inst, url = ready.url] { engine->poll_http(inst, url); });
    return inst->snapshot();
}

}  // namespace quorvane_core::engine
