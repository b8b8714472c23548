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

struct Call {
    std::string op;
    std::string id;
    uint64_t after = 0;
    uint64_t limit = 0;
    std::optional<std::string> grep, level, config_id, profile, version;
    std::string script;
};

class FakeOps : public EngineOps {
public:
    // When set, every operation fails with it.
    std::optional<Error> error;
    // Each operation sleeps this long first (a slow engine call).
    std::chrono::milliseconds delay{0};
    // script_run answers this.
    std::optional<model::ScriptRun> script;

    std::vector<Call> calls() const {
        std::lock_guard lock(mu_);
        return calls_;
    }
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
    Result<model::RunSnapshot> status(const std::string& id) override { return answer(Call{"status", id}, snap(id)); }
    Result<model::LogBatch> logs(const std::string& id, uint64_t after, uint64_t limit,
                                 const std::optional<std::string>& grep,
                                 const std::optional<std::string>& level) override {
        Call c{"logs", id, after, limit, grep, level};
        return answer(c, batch());
    }
    Result<std::vector<model::RunConfig>> list_configs(const std::string& id) override {
        return answer(Call{"list_configs", id}, std::vector<model::RunConfig>{model::RunConfig::new_default(id, "")});
    }
    Result<std::vector<std::string>> list_spring_profiles(const std::string& id) override {
        return answer(Call{"list_spring_profiles", id}, std::vector<std::string>{"dev", "prod"});
    }
    Result<std::optional<model::ScriptRun>> script_run(const std::string& id) override {
        return answer(Call{"script_run", id}, script);
    }
    Result<model::LogBatch> script_logs(const std::string& id, uint64_t after, uint64_t limit,
                                        const std::optional<std::string>& grep,
                                        const std::optional<std::string>& level) override {
        Call c{"script_logs", id, after, limit, grep, level};
        return answer(c, batch());
    }
    Result<model::RunSnapshot> start(const std::string& id, const std::optional<std::string>& config_id,
                                     const std::optional<std::string>& profile) override {
        Call c{"start", id};
        c.config_id = config_id;
        c.profile = profile;
        return answer(c, snap(id));
    }
    Result<model::RunSnapshot> restart(const std::string& id, const std::optional<std::string>& config_id,
                                       const std::optional<std::string>& profile) override {
        Call c{"restart", id};
        c.config_id = config_id;
        c.profile = profile;
        return answer(c, snap(id));
    }
    Result<model::RunSnapshot> stop(const std::string& id) override { return answer(Call{"stop", id}, snap(id)); }
    Result<model::RunSnapshot> forget(const std::string& id) override { return answer(Call{"forget", id}, snap(id)); }
    Result<model::ScriptRun> exec_script(const std::string& id, const std::optional<std::string>& config_id,
                                         const std::string& script_name,
                                         const std::optional<std::string>& version) override {
        Call c{"exec_script", id};
        c.config_id = config_id;
        c.script = script_name;
        c.version = version;
        model::ScriptRun r;
        r.project_id = id;
        r.script = script_name;
        r.running = true;
        return answer(c, r);
    }
    Result<model::ScriptRun> cancel_script(const std::string& id) override {
        model::ScriptRun r;
        r.project_id = id;
        r.cancelling = true;
        return answer(Call{"cancel_script", id}, r);
    }
    Result<model::GroupActionResult> start_group(const std::string& id) override {
        return answer(Call{"start_group", id}, group_result(id));
    }
    Result<model::GroupActionResult> stop_group(const std::string& id) override {
        return answer(Call{"stop_group", id}, group_result(id));
    }
    Result<model::GroupActionResult> restart_group(const std::string& id) override {
        return answer(Call{"restart_group", id}, group_result(id));
    }

    static model::ProjectView project(std::string name) {
        model::ProjectView v;
        v.id = name + std::string(31, '0');
        v.name = std::move(name);
        return v;
    }
    static model::RunSnapshot snap(const std::string& id) {
        model::RunSnapshot s;
        s.project_id = id;
        s.status = model::RunStatus::Running;
        s.pid = 42;
        return s;
    }
    static model::LogBatch batch() {
        model::LogBatch b;
        b.lines.push_back(model::LogLine{7, "2026-01-01 00:00:00.000", "stdout", "INFO", "你好"});
        b.last_seq = 7;
        return b;
    }
    static model::GroupActionResult group_result(const std::string& id) {
        model::GroupActionResult r;
        r.group_id = id;
        r.name = "g";
        return r;
    }

private:
    template <class T>
    Result<T> answer(Call c, T value) {
        {
            std::lock_guard lock(mu_);
            calls_.push_back(std::move(c));
        }
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        if (error) return fail(*error);
        return value;
    }

    mutable std::mutex mu_;
    std::vector<Call> calls_;
};

}  // namespace quorvane_core::server::testing
