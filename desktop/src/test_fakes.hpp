#pragma once
// Fakes for the desktop tests: an application handle that records events and
// a command interface that records each call it receives.

#include <mutex>
#include <string>
#include <vector>

#include "app_handle.hpp"
#include "command_ops.hpp"
#include "testing/fake_operations.hpp"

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

// The shared fake of the remote operations, extended with the desktop's own:
// those are recorded in the same record with their arguments as texts, and
// answer "未找到项目" (or nothing) unless said otherwise.
class RecordingOps final : public quorvane_core::testing::FakeOperations, public CommandOps {
public:
    // Every call as "name(arg,arg,…)" with "-" for an absent text.
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const auto& w : call_words()) {
            std::string s = w[0] + "(";
            for (std::size_t i = 1; i < w.size(); ++i) s += (i > 1 ? "," : "") + w[i];
            out.push_back(s + ")");
        }
        return out;
    }

    Result<model::ProjectView> add_project(Text f) override {
        return own("add_project", f), none<model::ProjectView>();
    }
    Status remove_project(Text id) override { own("remove_project", id); return {}; }
    Status touch_project(Text id) override { own("touch_project", id); return {}; }
    Result<model::ProjectView> set_project_autostart(Text id, bool on) override {
        return own("set_project_autostart", id, on ? "true" : "false"), none<model::ProjectView>();
    }
    Status reveal_project(Text id) override { return own("reveal_project", id), fail(Error::not_found()); }
    Status reveal_log(Text id) override { return own("reveal_log", id), fail(Error::not_found()); }
    Result<model::PackageVersion> package_version(Text id) override {
        return own("package_version", id), none<model::PackageVersion>();
    }
    Result<model::RunConfig> save_config(model::RunConfig c) override {
        return own("save_config", c.id, c.name), none<model::RunConfig>();
    }
    Result<model::RunConfig> duplicate_config(Text id) override {
        return own("duplicate_config", id), none<model::RunConfig>();
    }
    Status delete_config(Text id) override { own("delete_config", id); return {}; }
    Result<model::GroupView> create_group(Text n) override { return own("create_group", n), none<model::GroupView>(); }
    Result<model::GroupView> rename_group(Text g, Text n) override {
        return own("rename_group", g, n), none<model::GroupView>();
    }
    Status delete_group(Text g) override { own("delete_group", g); return {}; }
    Result<model::GroupView> add_group_member(Text g, Text id, OptText c) override {
        return own("add_group_member", g, id, c), none<model::GroupView>();
    }
    Result<model::GroupView> remove_group_member(Text g, Text id) override {
        return own("remove_group_member", g, id), none<model::GroupView>();
    }
    Result<model::GroupView> reorder_group_members(Text g, const std::vector<std::string>& ids) override {
        std::string joined;
        for (const auto& i : ids) joined += (joined.empty() ? "" : "|") + i;
        return own("reorder_group_members", g, joined), none<model::GroupView>();
    }
    Result<model::GroupView> set_group_member_config(Text g, Text id, OptText c) override {
        return own("set_group_member_config", g, id, c), none<model::GroupView>();
    }
    std::vector<std::string> start_autostart_projects() override {
        return own("start_autostart_projects"), std::vector<std::string>{};
    }
    void shutdown() override { own("shutdown"); }

private:
    static std::string show(OptText t) { return t ? std::string(*t) : "-"; }
    static std::string show(std::string_view t) { return std::string(t); }
    static std::string show(const std::string& t) { return t; }
    static std::string show(const char* t) { return t; }
    template <class... A>
    void own(const char* name, A... args) {
        record({.op = name, .args = std::vector<std::string>{show(args)...}});
    }
    template <class T>
    static Result<T> none() { return fail(Error::not_found()); }
};

}  // namespace quorvane_desktop_test
