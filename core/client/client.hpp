#pragma once
// The calling side of the local control protocol: one blocking HTTP/1.1
// request per operation to the desktop application on 127.0.0.1. Every
// failure is an Invalid error carrying a fixed sentence the caller prints as is.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "model/operations.hpp"
#include "model/records.hpp"

namespace quorvane_core::client {

namespace fs = std::filesystem;

inline constexpr std::string_view not_running_text = "桌面服务未运行。请先打开 Quorvane。";
inline constexpr std::string_view bad_server_info_text = "桌面服务信息无法读取。请重新打开 Quorvane。";
inline constexpr std::string_view bad_token_text = "访问令牌无效，请重新打开 Quorvane。";
inline constexpr std::string_view unparsable_text = "桌面服务返回了无法解析的内容";
inline constexpr std::string_view failed_text = "操作失败";
// A request that outlived its limit after connecting: the desktop may still
// be working on it, so "not running" would be a lie.
inline constexpr std::string_view timed_out_text = "等待桌面服务响应超时，操作可能仍在进行";

// The discovery record "server.json" the desktop writes when its control
// server starts.
struct ServerInfo {
    uint16_t port = 0;
    std::string token;
};

// Decodes the discovery text: {"port":N,"token":"…"} (extra keys ignored,
// each known key once) or [port, token]. Invalid bad_server_info_text.
Result<ServerInfo> parse_server_info(std::string_view text);
// Reads "server.json" in `dir`: unreadable or not UTF-8 → not_running_text,
// undecodable → bad_server_info_text.
Result<ServerInfo> load_server_info(const fs::path& dir);
// The same in the application data directory (paths::app_dir).
Result<ServerInfo> load_server_info();

// Time limits of one request. Lists and reads keep the bounded limit; the
// operations that may wait on processes (stop, restart, cancel, group
// actions: up to 7 s per member, behind a queue of other requests) have no
// overall limit by default, only the connect limit.
struct Limits {
    std::chrono::milliseconds bounded{30000};
    std::optional<std::chrono::milliseconds> slow;  // none: no overall limit
    std::chrono::milliseconds connect{30000};
};

// The remote operations over the control protocol, each one request.
class Client final : public model::Operations {
public:
    // Reads the discovery file; sends nothing.
    static Result<Client> connect();
    static Client from_info(const ServerInfo& info, Limits limits = {});

    const std::string& base() const { return base_; }
    const std::string& token() const { return token_; }

    Result<std::vector<model::ProjectView>> list_projects() override;
    Result<std::vector<model::GroupView>> list_groups() override;
    Result<model::RunSnapshot> status(Text project_id) override;
    // Sends "after" only when given, then "tail" (the limit), then "grep"
    // (encoded, untrimmed; an empty one as "&grep=") and "level" when given.
    Result<model::LogBatch> logs(Text project_id, const model::LogQuery& query) override;
    Result<std::vector<model::RunConfig>> list_configs(Text project_id) override;
    Result<std::vector<std::string>> list_spring_profiles(Text project_id) override;
    Result<std::optional<model::ScriptRun>> script_run(Text project_id) override;
    // The query as logs() sends it.
    Result<model::LogBatch> script_logs(Text project_id, const model::LogQuery& query) override;
    // config_id: sent only when non-empty, untrimmed; spring_profile: trimmed
    // and sent even when empty (no profile for this start).
    Result<model::RunSnapshot> start(Text project_id, OptText config_id, OptText spring_profile) override;
    Result<model::RunSnapshot> restart(Text project_id, OptText config_id, OptText spring_profile) override;
    Result<model::RunSnapshot> stop(Text project_id) override;
    Result<model::RunSnapshot> forget(Text project_id) override;
    // version: trimmed and sent even when empty.
    Result<model::ScriptRun> exec_script(Text project_id, OptText config_id, Text script, OptText version) override;
    Result<model::ScriptRun> cancel_script(Text project_id) override;
    Result<model::GroupActionResult> start_group(Text group_id) override;
    Result<model::GroupActionResult> stop_group(Text group_id) override;
    Result<model::GroupActionResult> restart_group(Text group_id) override;

private:
    Client(std::string base, std::string token, Limits limits)
        : base_(std::move(base)), token_(std::move(token)), limits_(limits) {}

    std::string base_;
    std::string token_;
    Limits limits_;
};

// Pieces of a request, public so they can be checked on their own.
// Compact {"configId"?,"springProfile"?}; none when neither is present.
std::optional<std::string> start_body(std::optional<std::string_view> config_id,
                                      std::optional<std::string_view> profile);
// Compact {"script","configId"?,"version"?}.
std::string exec_body(std::string_view script, std::optional<std::string_view> config_id,
                      std::optional<std::string_view> version);
// "[after=A&]tail=L[&grep=G][&level=V]" with G and V encoded.
std::string log_query_text(const model::LogQuery& query);
// Every byte outside A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex).
std::string encode_query_value(std::string_view text);

}  // namespace quorvane_core::client
