#pragma once
// Name-or-id resolution shared by the command dispatch and the MCP tool
// calls, so both front ends accept and refuse exactly the same texts.
// The text is trimmed (Unicode white space); an exact id wins, otherwise
// exactly one exact name. Failures are Invalid errors with fixed sentences.

#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "model/records.hpp"

namespace quorvane::resolve {

namespace model = quorvane_core::model;
using quorvane_core::Result;

// "需要指定项目" / "未找到项目 {}" / "项目名称 {} 不唯一，请改用项目 id"
Result<model::ProjectView> project(const std::vector<model::ProjectView>& list,
                                   std::string_view text);
// "需要指定分组" / "未找到分组 {}" / "分组名称 {} 不唯一，请改用分组 id"
Result<model::GroupView> group(const std::vector<model::GroupView>& list, std::string_view text);
// "需要指定启动配置" / "未找到启动配置 {}" / "配置名称 {} 不唯一，请改用配置 id"
Result<std::string> config_id(const std::vector<model::RunConfig>& list, std::string_view text);

}  // namespace quorvane::resolve
