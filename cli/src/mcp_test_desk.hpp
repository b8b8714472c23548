/*
 * Implements the Operations interface with canned answers, so code that takes a desk can be run
 * without one. A test fills the public fields, runs the code under test and then compares `calls`
 * with what it expects. The listings record themselves and look at `closed` alone. The other
 * operations pass through op(), which records the call and may return an error, and on success
 * build a small fixed record. Nothing advances between calls: starting or stopping a project
 * changes no field except `calls`.
 */
#pragma once
// An in-memory desk for the tool and loop tests: answers from its lists,
// records every operation it is asked for, and can be "closed" so every
// operation fails the way the live desk does without a desktop application.

#include <optional>
#include <string>
#include <vector>

#include "mcp_desk.hpp"

namespace quorvane::mcp::fake {

// `inline` gives all sources that include this header one shared object. Tests can compare a
// failure with it instead of repeating the text.
inline const std::string down_text = "桌面服务未运行。请先打开 Quorvane。";

class FakeDesk : public Operations {
public:
    std::vector<model::ProjectView> projects;
    std::vector<model::GroupView> groups;
    // Returned for whatever project id is asked; the id shows up only in `calls`.
    std::vector<model::RunConfig> configs_of_project;
    // Changed by the test alone: exec_script and cancel_script leave it as it is. While empty,
    // script_run succeeds with an empty optional.
    std::optional<model::ScriptRun> last_script;
    // Wins over `refuse` when both are set, because op() tests it first.
    bool closed = false;
    // Refusal text for the final operation (not the listings), when set.
    std::optional<std::string> refuse;

    // One entry per operation: its name and its arguments as text, "-" for none.
    std::vector<std::vector<std::string>> calls;

    // An absent argument becomes "-", while one that is present but empty stays "", so the two can
    // be told apart in `calls`.
    static std::string opt(OptText t) { return t ? std::string(*t) : "-"; }

    // `refuse` is not consulted in the listings, so a test can let a listing succeed and have the
    // operation after it fail.
    Result<std::vector<model::ProjectView>> list_projects() override {
        calls.push_back({"list_projects"});
        if (closed) return down();
        return projects;
    }
    Result<model::RunSnapshot> status(Text id) override { return snap("status", {std::string(id)}); }
    // Absent arguments keep their place: id "p1" with only the last argument set to "local" is
    // recorded as {"start", "p1", "-", "local"}.
    Result<model::RunSnapshot> start(Text id, OptText c, OptText p) override {
        return snap("start", {std::string(id), opt(c), opt(p)});
    }
    // The snapshot says Running even here, since snap() uses the name only for the record.
    Result<model::RunSnapshot> stop(Text id) override { return snap("stop", {std::string(id)}); }
    Result<model::RunSnapshot> forget(Text id) override { return snap("forget", {std::string(id)}); }
    Result<model::RunSnapshot> restart(Text id, OptText c, OptText p) override {
        return snap("restart", {std::string(id), opt(c), opt(p)});
    }
    Result<std::vector<model::GroupView>> list_groups() override {
        calls.push_back({"list_groups"});
        if (closed) return down();
        return groups;
    }
    Result<model::GroupActionResult> start_group(Text id) override { return action("start_group", id); }
    Result<model::GroupActionResult> stop_group(Text id) override { return action("stop_group", id); }
    Result<model::GroupActionResult> restart_group(Text id) override { return action("restart_group", id); }
    // Recorded as the limit and the searched text ("-" for none).
    Result<model::LogBatch> logs(Text id, const model::LogQuery& q) override {
        // The searched text is only recorded; it does not filter the canned line that comes back.
        return batch("logs", {std::string(id), std::to_string(q.limit), opt(q.grep)});
    }
    Result<model::ScriptRun> exec_script(Text id, OptText c, Text script, OptText v) override {
        if (auto e = op("exec_script", {std::string(id), opt(c), std::string(script), opt(v)}))
            return std::unexpected(*e);
        // Fields not set here keep the record's defaults.
        model::ScriptRun r;
        r.project_id = std::string(id);
        r.script = std::string(script);
        r.running = true;
        return r;
    }
    Result<model::ScriptRun> cancel_script(Text id) override {
        if (auto e = op("cancel_script", {std::string(id)})) return std::unexpected(*e);
        model::ScriptRun r;
        r.project_id = std::string(id);
        r.cancelling = true;
        return r;
    }
    // Two layers of absence: the outer Result fails when the desk is closed or refuses, the inner
    // optional is empty when there is no script run to report.
    Result<std::optional<model::ScriptRun>> script_run(Text id) override {
        if (auto e = op("script_run", {std::string(id)})) return std::unexpected(*e);
        return last_script;
    }
    // Recorded as the limit; the tools always read from position 0.
    Result<model::LogBatch> script_logs(Text id, const model::LogQuery& q) override {
        return batch("script_logs", {std::string(id), std::to_string(q.limit)});
    }
    Result<std::vector<model::RunConfig>> list_configs(Text id) override {
        // Recorded as "configs", not under the method's name; expected calls must use the short
        // form.
        calls.push_back({"configs", std::string(id)});
        if (closed) return down();
        return configs_of_project;
    }
    Result<std::vector<std::string>> list_spring_profiles(Text id) override {
        calls.push_back({"profiles", std::string(id)});
        if (closed) return down();
        // A successful answer is an empty list whatever the id; no field exists to change it.
        return std::vector<std::string>{};
    }

private:
    // Returning std::unexpected rather than a Result lets one helper serve listings with different
    // value types.
    static std::unexpected<quorvane_core::Error> down() {
        return std::unexpected(quorvane_core::Error::invalid(down_text));
    }
    // Puts the name in front of the arguments, records the entry, and only then decides on
    // failure, so failed calls are in `calls` too. An empty return means the caller may go on and
    // build its answer.
    std::optional<quorvane_core::Error> op(std::string name, std::vector<std::string> args) {
        args.insert(args.begin(), std::move(name));
        calls.push_back(std::move(args));
        if (closed) return quorvane_core::Error::invalid(down_text);
        if (refuse) return quorvane_core::Error::invalid(*refuse);
        return std::nullopt;
    }
    Result<model::RunSnapshot> snap(std::string name, std::vector<std::string> args) {
        // Copied before `args` is moved into op(), after which it could not be read. The id must
        // therefore be the first argument, and the list must not be empty.
        std::string id = args.front();
        if (auto e = op(std::move(name), std::move(args))) return std::unexpected(*e);
        model::RunSnapshot s;
        s.project_id = id;
        s.status = model::RunStatus::Running;
        s.pid = 4242;
        return s;
    }
    Result<model::GroupActionResult> action(std::string name, Text id) {
        if (auto e = op(std::move(name), {std::string(id)})) return std::unexpected(*e);
        // Only the group id is filled in; the remaining fields keep their defaults.
        model::GroupActionResult r;
        r.group_id = std::string(id);
        return r;
    }
    Result<model::LogBatch> batch(std::string name, std::vector<std::string> args) {
        if (auto e = op(std::move(name), std::move(args))) return std::unexpected(*e);
        model::LogBatch b;
        model::LogLine l;
        l.seq = 1;
        l.text = "Started";
        b.lines.push_back(l);
        // Matches the `seq` of the single line above, so the batch is consistent in itself.
        b.last_seq = 1;
        return b;
    }
};

}  // namespace quorvane::mcp::fake
