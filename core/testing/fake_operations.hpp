#pragma once
// Test support: the one stand-in for the operations (the control server's
// routes, the command line, the MCP tools, the fuzz targets and the desktop's
// named commands are all tested against it). It records every call with its
// arguments under their parameter names, answers from the lists the test
// sets, and fails where the test asks it to.
//
// The control server calls it from its own thread while the test reads the
// record, so the record and the answering are behind one lock. Set the
// answers and failures before the calls that should see them.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "error/error.hpp"
#include "model/operations.hpp"
#include "model/records.hpp"

namespace quorvane_core::testing {

// One call as the operations received it: the operation's name and its
// arguments under their parameter names in model::DesktopOperations.
// Parameters the operation does not have stay empty.
struct Call {
    std::string op;
    std::string project_id;
    std::string group_id;
    std::optional<std::string> config_id;
    std::optional<std::string> spring_profile;
    std::string script;
    std::optional<std::string> version;
    model::LogQuery query;  // logs and script_logs
    std::string folder;     // add_project
    std::string name;       // create_group, rename_group
    std::optional<bool> enabled;           // set_project_autostart
    std::vector<std::string> project_ids;  // reorder_group_members
    std::optional<model::RunConfig> config;  // save_config

    // The name, then the arguments in the operation's own order, "-" for
    // none; the query as after, limit, grep, level; a list joined by "|"; a
    // configuration as its id and name. Compact for tables.
    std::vector<std::string> words() const {
        auto opt = [](const std::optional<std::string>& t) { return t.value_or("-"); };
        std::vector<std::string> w{op};
        if (op == "list_projects" || op == "list_groups" || op == "start_autostart_projects" || op == "shutdown" ||
            op == "close_store")
            return w;
        if (op == "add_project" || op == "create_group" || op == "duplicate_config" || op == "delete_config") {
            w.push_back(op == "add_project" ? folder : op == "create_group" ? name : opt(config_id));
            return w;
        }
        if (op == "save_config") {
            w.insert(w.end(), {config ? config->id : "-", config ? config->name : "-"});
            return w;
        }
        if (op == "rename_group") {
            w.insert(w.end(), {group_id, name});
            return w;
        }
        if (op == "reorder_group_members") {
            std::string joined;
            for (const auto& id : project_ids) joined += (joined.empty() ? "" : "|") + id;
            w.insert(w.end(), {group_id, joined});
            return w;
        }
        if (op == "add_group_member" || op == "set_group_member_config") {
            w.insert(w.end(), {group_id, project_id, opt(config_id)});
            return w;
        }
        if (op == "remove_group_member") {
            w.insert(w.end(), {group_id, project_id});
            return w;
        }
        if (op.ends_with("_group")) {
            w.push_back(group_id);
            return w;
        }
        w.push_back(project_id);
        if (op == "start" || op == "restart") {
            w.insert(w.end(), {opt(config_id), opt(spring_profile)});
        } else if (op == "exec_script") {
            w.insert(w.end(), {opt(config_id), script, opt(version)});
        } else if (op == "logs" || op == "script_logs") {
            w.insert(w.end(), {query.after ? std::to_string(*query.after) : "-", std::to_string(query.limit),
                               opt(query.grep), opt(query.level)});
        } else if (op == "set_project_autostart") {
            w.push_back(!enabled ? "-" : *enabled ? "true" : "false");
        }
        return w;
    }
};

class FakeOperations final : public model::DesktopOperations {
public:
    // --- the answers ---
    std::vector<model::ProjectView> projects;
    std::vector<model::GroupView> groups;
    std::vector<model::RunConfig> configs;        // of any project
    std::vector<std::string> spring_profiles;     // of any project
    std::optional<model::ScriptRun> script;       // script_run's answer
    std::vector<model::LogLine> log_lines;        // logs and script_logs; lastSeq is the last line's
    model::RunSnapshot snapshot;                  // status, start, restart, stop, forget: for the called project
    model::GroupActionResult group_result;        // the group actions: for the called group
    // exec_script answers a running action of the called script, cancel_script
    // a cancelling one.

    // --- the failures, checked in this order after the call is recorded ---
    // Each call sleeps this long first (a slow engine).
    std::chrono::milliseconds delay{0};
    // Every operation fails with it (a closed desktop: Error::invalid of its text).
    std::optional<Error> error;
    // The final operations fail with it; the four listings a caller resolves
    // names with (projects, groups, configurations, profiles) still answer.
    std::optional<Error> refuse;

    // One operation answered by the test itself, from its own state or from
    // the call's arguments. The call is recorded and the failures above come
    // first. It runs under the fake's lock, one call at a time, so it needs no
    // lock of its own; it must not call back into the fake.
    template <class T>
    using Answer = std::function<Result<T>(const Call&)>;
    struct Custom {
        Answer<std::vector<model::ProjectView>> list_projects;
        Answer<std::vector<model::GroupView>> list_groups;
        Answer<model::RunSnapshot> status, start, restart, stop, forget;
        Answer<model::LogBatch> logs, script_logs;
        Answer<std::vector<model::RunConfig>> list_configs;
        Answer<std::vector<std::string>> list_spring_profiles;
        Answer<std::optional<model::ScriptRun>> script_run;
        Answer<model::ScriptRun> exec_script, cancel_script;
        Answer<model::GroupActionResult> start_group, stop_group, restart_group;
    } custom;

    // --- the record ---
    std::vector<Call> calls() const {
        std::lock_guard lock(mu_);
        return calls_;
    }
    // The latest call (an empty one before any).
    Call last() const {
        std::lock_guard lock(mu_);
        return calls_.empty() ? Call{} : calls_.back();
    }
    // Every call in its compact form (Call::words).
    std::vector<std::vector<std::string>> call_words() const {
        std::lock_guard lock(mu_);
        std::vector<std::vector<std::string>> out;
        for (const auto& c : calls_) out.push_back(c.words());
        return out;
    }
    // Every call as "name(arg,arg,…)", in the compact form of Call::words.
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const auto& w : call_words()) {
            std::string s = w[0] + "(";
            for (std::size_t i = 1; i < w.size(); ++i) s += (i > 1 ? "," : "") + w[i];
            out.push_back(s + ")");
        }
        return out;
    }
    void clear_calls() {
        std::lock_guard lock(mu_);
        calls_.clear();
    }

    // --- model::Operations ---
    Result<std::vector<model::ProjectView>> list_projects() override {
        return serve(custom.list_projects, {.op = "list_projects"}, listing, [&](const Call&) { return projects; });
    }
    Result<std::vector<model::GroupView>> list_groups() override {
        return serve(custom.list_groups, {.op = "list_groups"}, listing, [&](const Call&) { return groups; });
    }
    Result<model::RunSnapshot> status(Text project_id) override {
        return serve(custom.status, of_project("status", project_id), final_op, &FakeOperations::snapshot_for);
    }
    Result<model::LogBatch> logs(Text project_id, const model::LogQuery& query) override {
        Call c = of_project("logs", project_id);
        c.query = query;
        return serve(custom.logs, std::move(c), final_op, &FakeOperations::batch_for);
    }
    Result<std::vector<model::RunConfig>> list_configs(Text project_id) override {
        return serve(custom.list_configs, of_project("list_configs", project_id), listing,
                     [&](const Call&) { return configs; });
    }
    Result<std::vector<std::string>> list_spring_profiles(Text project_id) override {
        return serve(custom.list_spring_profiles, of_project("list_spring_profiles", project_id), listing,
                     [&](const Call&) { return spring_profiles; });
    }
    Result<std::optional<model::ScriptRun>> script_run(Text project_id) override {
        return serve(custom.script_run, of_project("script_run", project_id), final_op,
                     [&](const Call&) { return script; });
    }
    Result<model::LogBatch> script_logs(Text project_id, const model::LogQuery& query) override {
        Call c = of_project("script_logs", project_id);
        c.query = query;
        return serve(custom.script_logs, std::move(c), final_op, &FakeOperations::batch_for);
    }
    Result<model::RunSnapshot> start(Text project_id, OptText config_id, OptText spring_profile) override {
        Call c = of_project("start", project_id);
        c.config_id = text_of(config_id);
        c.spring_profile = text_of(spring_profile);
        return serve(custom.start, std::move(c), final_op, &FakeOperations::snapshot_for);
    }
    Result<model::RunSnapshot> restart(Text project_id, OptText config_id, OptText spring_profile) override {
        Call c = of_project("restart", project_id);
        c.config_id = text_of(config_id);
        c.spring_profile = text_of(spring_profile);
        return serve(custom.restart, std::move(c), final_op, &FakeOperations::snapshot_for);
    }
    Result<model::RunSnapshot> stop(Text project_id) override {
        return serve(custom.stop, of_project("stop", project_id), final_op, &FakeOperations::snapshot_for);
    }
    Result<model::RunSnapshot> forget(Text project_id) override {
        return serve(custom.forget, of_project("forget", project_id), final_op, &FakeOperations::snapshot_for);
    }
    Result<model::ScriptRun> exec_script(Text project_id, OptText config_id, Text script_name,
                                         OptText version) override {
        Call c = of_project("exec_script", project_id);
        c.config_id = text_of(config_id);
        c.script = std::string(script_name);
        c.version = text_of(version);
        return serve(custom.exec_script, std::move(c), final_op, [](const Call& call) {
            model::ScriptRun r;
            r.project_id = call.project_id;
            r.script = call.script;
            r.running = true;
            return r;
        });
    }
    Result<model::ScriptRun> cancel_script(Text project_id) override {
        return serve(custom.cancel_script, of_project("cancel_script", project_id), final_op, [](const Call& call) {
            model::ScriptRun r;
            r.project_id = call.project_id;
            r.cancelling = true;
            return r;
        });
    }
    Result<model::GroupActionResult> start_group(Text group_id) override {
        return serve(custom.start_group, of_group("start_group", group_id), final_op,
                     &FakeOperations::group_result_for);
    }
    Result<model::GroupActionResult> stop_group(Text group_id) override {
        return serve(custom.stop_group, of_group("stop_group", group_id), final_op,
                     &FakeOperations::group_result_for);
    }
    Result<model::GroupActionResult> restart_group(Text group_id) override {
        return serve(custom.restart_group, of_group("restart_group", group_id), final_op,
                     &FakeOperations::group_result_for);
    }

    // --- model::DesktopOperations: recorded only, and answered with
    // "未找到项目" where the operation has a value (and by the reveals) ---
    Result<model::ProjectView> add_project(Text folder) override {
        return record({.op = "add_project", .folder = std::string(folder)}), none<model::ProjectView>();
    }
    Status remove_project(Text project_id) override {
        return record(of_project("remove_project", project_id)), Status{};
    }
    Status touch_project(Text project_id) override {
        return record(of_project("touch_project", project_id)), Status{};
    }
    Result<model::ProjectView> set_project_autostart(Text project_id, bool enabled) override {
        Call c = of_project("set_project_autostart", project_id);
        c.enabled = enabled;
        return record(std::move(c)), none<model::ProjectView>();
    }
    Status reveal_project(Text project_id) override {
        return record(of_project("reveal_project", project_id)), fail(Error::not_found());
    }
    Status reveal_log(Text project_id) override {
        return record(of_project("reveal_log", project_id)), fail(Error::not_found());
    }
    Result<model::PackageVersion> package_version(Text project_id) override {
        return record(of_project("package_version", project_id)), none<model::PackageVersion>();
    }
    Result<model::RunConfig> save_config(model::RunConfig cfg) override {
        return record({.op = "save_config", .config = std::move(cfg)}), none<model::RunConfig>();
    }
    Result<model::RunConfig> duplicate_config(Text config_id) override {
        return record({.op = "duplicate_config", .config_id = std::string(config_id)}), none<model::RunConfig>();
    }
    Status delete_config(Text config_id) override {
        return record({.op = "delete_config", .config_id = std::string(config_id)}), Status{};
    }
    Result<model::GroupView> create_group(Text name) override {
        return record({.op = "create_group", .name = std::string(name)}), none<model::GroupView>();
    }
    Result<model::GroupView> rename_group(Text group_id, Text name) override {
        Call c = of_group("rename_group", group_id);
        c.name = std::string(name);
        return record(std::move(c)), none<model::GroupView>();
    }
    Status delete_group(Text group_id) override { return record(of_group("delete_group", group_id)), Status{}; }
    Result<model::GroupView> add_group_member(Text group_id, Text project_id, OptText config_id) override {
        return record(of_member("add_group_member", group_id, project_id, config_id)), none<model::GroupView>();
    }
    Result<model::GroupView> remove_group_member(Text group_id, Text project_id) override {
        return record(of_member("remove_group_member", group_id, project_id, std::nullopt)), none<model::GroupView>();
    }
    Result<model::GroupView> reorder_group_members(Text group_id,
                                                   const std::vector<std::string>& project_ids) override {
        Call c = of_group("reorder_group_members", group_id);
        c.project_ids = project_ids;
        return record(std::move(c)), none<model::GroupView>();
    }
    Result<model::GroupView> set_group_member_config(Text group_id, Text project_id, OptText config_id) override {
        return record(of_member("set_group_member_config", group_id, project_id, config_id)),
               none<model::GroupView>();
    }
    std::vector<std::string> start_autostart_projects() override {
        return record({.op = "start_autostart_projects"}), std::vector<std::string>{};
    }
    void shutdown() override { record({.op = "shutdown"}); }
    void close_store() override { record({.op = "close_store"}); }

private:
    void record(Call call) {
        std::lock_guard lock(mu_);
        calls_.push_back(std::move(call));
    }
    template <class T>
    static Result<T> none() {
        return fail(Error::not_found());
    }

    static constexpr bool listing = false, final_op = true;

    static std::optional<std::string> text_of(OptText t) {
        return t ? std::optional<std::string>(*t) : std::nullopt;
    }
    static Call of_project(const char* op, Text id) { return {.op = op, .project_id = std::string(id)}; }
    static Call of_group(const char* op, Text id) { return {.op = op, .group_id = std::string(id)}; }
    static Call of_member(const char* op, Text group_id, Text project_id, OptText config_id) {
        return {.op = op, .project_id = std::string(project_id), .group_id = std::string(group_id),
                .config_id = text_of(config_id)};
    }

    // The default answers, read under the lock.
    model::RunSnapshot snapshot_for(const Call& c) const {
        model::RunSnapshot s = snapshot;
        s.project_id = c.project_id;
        return s;
    }
    model::GroupActionResult group_result_for(const Call& c) const {
        model::GroupActionResult r = group_result;
        r.group_id = c.group_id;
        return r;
    }
    model::LogBatch batch_for(const Call&) const {
        model::LogBatch b;
        b.lines = log_lines;
        b.last_seq = log_lines.empty() ? 0 : log_lines.back().seq;
        return b;
    }

    template <class T>
    Result<T> serve(const Answer<T>& custom_answer, Call call, bool final,
                    T (FakeOperations::*answer)(const Call&) const) {
        return serve(custom_answer, std::move(call), final,
                     [this, answer](const Call& c) { return (this->*answer)(c); });
    }
    template <class T, class Default>
    Result<T> serve(const Answer<T>& custom_answer, Call call, bool final, Default answer) {
        {
            std::lock_guard lock(mu_);
            calls_.push_back(call);
        }
        // Outside the lock: the record stays readable while a slow call waits.
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        std::lock_guard lock(mu_);
        if (error) return fail(*error);
        if (final && refuse) return fail(*refuse);
        if (custom_answer) return custom_answer(call);
        return Result<T>(answer(call));
    }

    mutable std::mutex mu_;
    std::vector<Call> calls_;
};

}  // namespace quorvane_core::testing
