#pragma once
// Groups: named, ordered sets of projects started and stopped together.
//
// Every change and action holds group_mu_ until it ends, through all member
// starts and stops, so group operations never overlap; the two reads do not
// take it. Lock order: group_mu_ -> the locks of Runs; group_mu_ -> store lock.
// A stop can take about 7 s per member that ignores SIGTERM: a large group
// stop outlasts a control client's 30 s wait, and the action still completes.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/context.hpp"
#include "engine/runs.hpp"

namespace quorvane_core::engine {

class Groups {
public:
    Groups(std::shared_ptr<Context> ctx, std::shared_ptr<Runs> runs) : ctx_(std::move(ctx)), runs_(std::move(runs)) {}

    Result<std::vector<model::GroupView>> list_groups();
    Result<model::GroupView> group_view(std::string_view group_id);
    Result<model::GroupView> create_group(std::string_view name);
    Result<model::GroupView> rename_group(std::string_view group_id, std::string_view name);
    Status delete_group(std::string_view group_id);
    Result<model::GroupView> add_group_member(std::string_view group_id, std::string_view project_id,
                                              std::optional<std::string_view> config_id);
    Result<model::GroupView> remove_group_member(std::string_view group_id, std::string_view project_id);
    Result<model::GroupView> reorder_group_members(std::string_view group_id,
                                                   const std::vector<std::string>& project_ids);
    Result<model::GroupView> set_group_member_config(std::string_view group_id, std::string_view project_id,
                                                     std::optional<std::string_view> config_id);
    Result<model::GroupActionResult> start_group(std::string_view group_id);
    Result<model::GroupActionResult> stop_group(std::string_view group_id);
    Result<model::GroupActionResult> restart_group(std::string_view group_id);

private:
    Status ensure_member_config(std::string_view project_id, std::string_view config_id);
    model::GroupMemberResult start_member(const model::GroupMemberView& m);
    model::GroupMemberResult stop_member(const model::GroupMemberView& m);

    const std::shared_ptr<Context> ctx_;
    const std::shared_ptr<Runs> runs_;
    std::mutex group_mu_;
};

// A group name trimmed and checked: one line, 1 to 80 characters.
Result<std::string> clean_group_name(std::string_view name);

}  // namespace quorvane_core::engine
