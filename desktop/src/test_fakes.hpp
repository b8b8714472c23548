#pragma once
// Fakes for the desktop tests: an application handle that records events and
// a command interface that records each call it receives.

#include <mutex>
#include <string>
#include <vector>

#include "app_handle.hpp"
#include "command_ops.hpp"

namespace quorvane_desktop_test {

using namespace quorvane_desktop_lib;
using quorvane_core::Error;
using quorvane_core::fail;

class FakeApp final : public AppHandle {
public:
    std::string version() override { return "0.1.1"; }
    void emit(std::string_view name, const Json& payload) noexcept override {
        std::lock_guard lock(mu);
        events.emplace_back(std::string(name), payload);
    }
    std::expected<std::filesystem::path, std::string> app_data_dir() override { return data; }
    void request_exit(int code) override { exit_code = code; }
    std::optional<std::filesystem::path> resource_dir() override { return resources; }
    std::optional<std::filesystem::path> exe_dir() override { return exe; }

    std::mutex mu;
    std::vector<std::pair<std::string, Json>> events;
    std::filesystem::path data;
    std::optional<std::filesystem::path> resources, exe;
    int exit_code = -1;
};

// Every call is recorded as "name(arg,arg,…)" with "-" for an absent text;
// every operation then answers "未找到项目" unless said otherwise.
class RecordingOps final : public CommandOps {
public:
    std::vector<std::string> calls;
    std::optional<model::ScriptRun> script;  // what script_run answers

    Result<std::vector<model::ProjectView>> list_projects() override { return rec("list_projects"), none<std::vector<model::ProjectView>>(); }
    Result<model::ProjectView> add_project(std::string_view f) override { return rec("add_project", f), none<model::ProjectView>(); }
    Status remove_project(std::string_view id) override { rec("remove_project", id); return {}; }
    Status touch_project(std::string_view id) override { rec("touch_project", id); return {}; }
    Result<model::ProjectView> set_project_autostart(std::string_view id, bool on) override {
        return rec("set_project_autostart", id, on ? "true" : "false"), none<model::ProjectView>();
    }
    Status reveal_project(std::string_view id) override { return rec("reveal_project", id), fail(Error::not_found()); }
    Status reveal_log(std::string_view id) override { return rec("reveal_log", id), fail(Error::not_found()); }
    Result<model::PackageVersion> package_version(std::string_view id) override { return rec("package_version", id), none<model::PackageVersion>(); }
    Result<std::vector<std::string>> list_spring_profiles(std::string_view id) override {
        rec("list_spring_profiles", id);
        return std::vector<std::string>{"dev", "prod"};
    }
    Result<std::vector<model::RunConfig>> list_configs(std::string_view id) override { return rec("list_configs", id), none<std::vector<model::RunConfig>>(); }
    Result<model::RunConfig> save_config(model::RunConfig c) override { return rec("save_config", c.id, c.name), none<model::RunConfig>(); }
    Result<model::RunConfig> duplicate_config(std::string_view id) override { return rec("duplicate_config", id), none<model::RunConfig>(); }
    Status delete_config(std::string_view id) override { rec("delete_config", id); return {}; }
    Result<model::RunSnapshot> start(std::string_view id, OptText c, OptText p) override { return rec("start", id, c, p), none<model::RunSnapshot>(); }
    Result<model::RunSnapshot> restart(std::string_view id, OptText c, OptText p) override { return rec("restart", id, c, p), none<model::RunSnapshot>(); }
    Result<model::RunSnapshot> stop(std::string_view id) override { return rec("stop", id), none<model::RunSnapshot>(); }
    Result<model::RunSnapshot> forget(std::string_view id) override { return rec("forget", id), none<model::RunSnapshot>(); }
    Result<model::LogBatch> logs(std::string_view id, uint64_t a, uint64_t l, OptText g, OptText lv) override {
        return rec("logs", id, std::to_string(a), std::to_string(l), g, lv), none<model::LogBatch>();
    }
    Result<model::ScriptRun> exec_script(std::string_view id, OptText c, std::string_view s, OptText v) override {
        return rec("exec_script", id, c, s, v), none<model::ScriptRun>();
    }
    Result<std::optional<model::ScriptRun>> script_run(std::string_view id) override { rec("script_run", id); return script; }
    Result<model::LogBatch> script_logs(std::string_view id, uint64_t a, uint64_t l, OptText g, OptText lv) override {
        return rec("script_logs", id, std::to_string(a), std::to_string(l), g, lv), none<model::LogBatch>();
    }
    Result<model::ScriptRun> cancel_script(std::string_view id) override { return rec("cancel_script", id), none<model::ScriptRun>(); }
    Result<std::vector<model::GroupView>> list_groups() override { return rec("list_groups"), none<std::vector<model::GroupView>>(); }
    Result<model::GroupView> create_group(std::string_view n) override { return rec("create_group", n), none<model::GroupView>(); }
    Result<model::GroupView> rename_group(std::string_view g, std::string_view n) override { return rec("rename_group", g, n), none<model::GroupView>(); }
    Status delete_group(std::string_view g) override { rec("delete_group", g); return {}; }
    Result<model::GroupView> add_group_member(std::string_view g, std::string_view id, OptText c) override {
        return rec("add_group_member", g, id, c), none<model::GroupView>();
    }
    Result<model::GroupView> remove_group_member(std::string_view g, std::string_view id) override {
        return rec("remove_group_member", g, id), none<model::GroupView>();
    }
    Result<model::GroupView> reorder_group_members(std::string_view g, const std::vector<std::string>& ids) override {
        std::string joined;
        for (const auto& i : ids) joined += (joined.empty() ? "" : "|") + i;
        return rec("reorder_group_members", g, joined), none<model::GroupView>();
    }
    Result<model::GroupView> set_group_member_config(std::string_view g, std::string_view id, OptText c) override {
        return rec("set_group_member_config", g, id, c), none<model::GroupView>();
    }
    Result<model::GroupActionResult> start_group(std::string_view g) override { return rec("start_group", g), none<model::GroupActionResult>(); }
    Result<model::GroupActionResult> stop_group(std::string_view g) override { return rec("stop_group", g), none<model::GroupActionResult>(); }
    Result<model::GroupActionResult> restart_group(std::string_view g) override { return rec("restart_group", g), none<model::GroupActionResult>(); }
    std::vector<std::string> start_autostart_projects() override { return rec("start_autostart_projects"), std::vector<std::string>{}; }
    void shutdown() override { rec("shutdown"); }

private:
    static std::string show(OptText t) { return t ? std::string(*t) : "-"; }
    static std::string show(std::string_view t) { return std::string(t); }
    static std::string show(const std::string& t) { return t; }
    static std::string show(const char* t) { return t; }
    template <class... A>
    void rec(const char* name, A... args) {
        std::string s = std::string(name) + "(";
        bool first = true;
        ((s += (first ? "" : ","), s += show(args), first = false), ...);
        calls.push_back(s + ")");
    }
    template <class T>
    static Result<T> none() { return fail(Error::not_found()); }
};

}  // namespace quorvane_desktop_test
