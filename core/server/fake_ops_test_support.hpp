/*
 * Stands in for the engine behind the control routes, so that tests can check what was called and
 * choose what comes back. Each operation packs its arguments into a record and builds a fixed
 * sample value, then hands both to one shared helper. That helper stores the record, waits if
 * asked to, and returns either the configured error or the sample. Tests read the records back as
 * copies, under the same mutex that guards adding them.
 */
#pragma once
// Test double of the engine operations: records the last call and its
// arguments, answers what the test set up. Used by the server tests only.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/engine_ops.hpp"

namespace quorvane_core::server::testing {

// Operations fill this by position, as in op, id, after, limit, grep, level for the log calls, so
// reordering the fields would put values in the wrong place. Fields an operation does not use keep
// their defaults.
struct Call {
    std::string op;
    std::string id;
    uint64_t after = 0;
    uint64_t limit = 0;
    std::optional<std::string> grep, level, config_id, profile, version;
    std::string script;
};

// The public settings are read without the mutex, so set them before requests start arriving.
class FakeOps : public EngineOps {
public:
    // When set, every operation fails with it.
    std::optional<Error> error;
    // Each operation sleeps this long first (a slow engine call).
    std::chrono::milliseconds delay{0};
    // script_run answers this.
    std::optional<model::ScriptRun> script;
    // Lines in each log answer (the first is always line 7, "你好").
    std::size_t log_lines = 1;

    // Returns a copy, so a test can inspect it while another thread adds calls.
    std::vector<Call> calls() const {
        std::lock_guard lock(mu_);
        return calls_;
    }
    // Gives a Call with an empty op when nothing was recorded.
    Call last() const {
        std::lock_guard lock(mu_);
        return calls_.empty() ? Call{} : calls_.back();
    }

    Result<std::vector<model::ProjectView>> list_projects() override {
        return answer(Call{"list_projects"}, std::vector<model::ProjectView>{project("a"), project("b")});
    }
    Result<std::vector<model::GroupView>> list_groups() override {
        model::GroupView g;
        g.id = "g1";
        g.name = "组";
        return answer(Call{"list_groups"}, std::vector<model::GroupView>{g});
    }
    Result<model::RunSnapshot> status(Text id) override { return answer(Call{"status", std::string(id)}, snap(id)); }
    Result<model::LogBatch> logs(Text id, const model::LogQuery& q) override {
        // A missing after is recorded as 0, the same as an explicit 0.
        Call c{"logs", std::string(id), q.after.value_or(0), q.limit, q.grep, q.level};
        return answer(c, batch());
    }
    Result<std::vector<model::RunConfig>> list_configs(Text id) override {
        return answer(Call{"list_configs", std::string(id)},
                      std::vector<model::RunConfig>{model::RunConfig::new_default(std::string(id), "")});
    }
    Result<std::vector<std::string>> list_spring_profiles(Text id) override {
        return answer(Call{"list_spring_profiles", std::string(id)}, std::vector<std::string>{"dev", "prod"});
    }
    Result<std::optional<model::ScriptRun>> script_run(Text id) override {
        // With script unset this is a success holding no value, unlike a failure through error.
        return answer(Call{"script_run", std::string(id)}, script);
    }
    Result<model::LogBatch> script_logs(Text id, const model::LogQuery& q) override {
        Call c{"script_logs", std::string(id), q.after.value_or(0), q.limit, q.grep, q.level};
        return answer(c, batch());
    }
    Result<model::RunSnapshot> start(Text id, OptText config_id, OptText spring_profile) override {
        Call c{"start", std::string(id)};
        c.config_id = text_of(config_id);
        c.profile = text_of(spring_profile);
        return answer(c, snap(id));
    }
    Result<model::RunSnapshot> restart(Text id, OptText config_id, OptText spring_profile) override {
        Call c{"restart", std::string(id)};
        c.config_id = text_of(config_id);
        c.profile = text_of(spring_profile);
        return answer(c, snap(id));
    }
    Result<model::RunSnapshot> stop(Text id) override { return answer(Call{"stop", std::string(id)}, snap(id)); }
    Result<model::RunSnapshot> forget(Text id) override {
        return answer(Call{"forget", std::string(id)}, snap(id));
    }
    Result<model::ScriptRun> exec_script(Text id, OptText config_id, Text script_name, OptText version) override {
        Call c{"exec_script", std::string(id)};
        c.config_id = text_of(config_id);
        c.script = std::string(script_name);
        c.version = text_of(version);
        // Echoes the arguments and claims to be running; nothing is started, and the script
        // setting is left alone.
        model::ScriptRun r;
        r.project_id = std::string(id);
        r.script = std::string(script_name);
        r.running = true;
        return answer(c, r);
    }
    Result<model::ScriptRun> cancel_script(Text id) override {
        model::ScriptRun r;
        r.project_id = std::string(id);
        r.cancelling = true;
        return answer(Call{"cancel_script", std::string(id)}, r);
    }
    Result<model::GroupActionResult> start_group(Text id) override {
        return answer(Call{"start_group", std::string(id)}, group_result(id));
    }
    Result<model::GroupActionResult> stop_group(Text id) override {
        return answer(Call{"stop_group", std::string(id)}, group_result(id));
    }
    Result<model::GroupActionResult> restart_group(Text id) override {
        return answer(Call{"restart_group", std::string(id)}, group_result(id));
    }

    // A one-letter name gives a 32-character id: "a" becomes "a" and 31 zeros. The id is built
    // before name is moved from.
    static model::ProjectView project(std::string name) {
        model::ProjectView v;
        v.id = name + std::string(31, '0');
        v.name = std::move(name);
        return v;
    }
    // Keeps an absent argument apart from an empty one, and copies the text so the record owns it.
    static std::optional<std::string> text_of(OptText t) {
        return t ? std::optional<std::string>(*t) : std::nullopt;
    }
    static model::RunSnapshot snap(Text id) {
        model::RunSnapshot s;
        s.project_id = std::string(id);
        s.status = model::RunStatus::Running;
        s.pid = 42;
        return s;
    }
    model::LogBatch batch() const {
        model::LogBatch b;
        b.lines.push_back(model::LogLine{7, "2026-01-01 00:00:00.000", "stdout", "INFO", "你好"});
        for (std::size_t i = 1; i < log_lines; ++i)
            b.lines.push_back(model::LogLine{7 + i, "2026-01-01 00:00:00.000", "stdout", "INFO", std::string(200, 'x')});
        b.last_seq = 6 + log_lines;
        return b;
    }
    static model::GroupActionResult group_result(Text id) {
        model::GroupActionResult r;
        r.group_id = std::string(id);
        r.name = "g";
        return r;
    }

private:
    // The call is recorded before the delay and the error check, so a test can see a slow call
    // while it is still under way, and failed calls are recorded too.
    template <class T>
    Result<T> answer(Call c, T value) {
        {
            // The lock ends with this block, before the sleep, so a slow operation does not hold
            // up calls() or last().
            std::lock_guard lock(mu_);
            calls_.push_back(std::move(c));
        }
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        if (error) return fail(*error);
        return value;
    }

    // Mutable so that the const readers can lock it.
    mutable std::mutex mu_;
    std::vector<Call> calls_;
};

}  // namespace quorvane_core::server::testing
