#pragma once
// Sentences the engine's services share: the refusals and the run lines that
// several operations write.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane_core::engine {

inline constexpr std::string_view busy_text = "该项目已在启动、运行或停止中";
inline constexpr std::string_view closing_text = "应用正在退出";

// The closing line of a child: "进程已退出", with its exit code when it had one.
inline std::string exited_line(std::optional<int32_t> code) {
    constexpr std::string_view exited = "进程已退出";
    return code ? std::string(exited) + "，退出码 " + std::to_string(*code) : std::string(exited);
}

}  // namespace quorvane_core::engine
