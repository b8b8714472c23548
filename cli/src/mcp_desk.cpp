#include "mcp_desk.hpp"

namespace quorvane::mcp {

using quorvane_core::client::Client;

namespace {

std::optional<std::string_view> view(const OptText& t) {
    if (!t) return std::nullopt;
    return std::string_view(*t);
}

}  // namespace

// Read afresh for every operation: the desktop may have restarted with a new
// port and token since the previous call.
Result<Client> LiveDesk::connect() const {
    if (!dir_) return Client::connect();
    auto info = quorvane_core::client::load_server_info(*dir_);
    if (!info) return std::unexpected(info.error());
    return Client::from_info(*info, limits_);
}

// Each operation: a fresh client, exactly one request, the client dropped.
#define QV_DESK_CALL(expr)                                  \
    do {                                                    \
        auto client = connect();                            \
        if (!client) return std::unexpected(client.error()); \
        return client->expr;                                \
    } while (0)

Result<std::vector<model::ProjectView>> LiveDesk::list_projects() { QV_DESK_CALL(list_projects()); }

Result<model::RunSnapshot> LiveDesk::status(const std::string& project_id) { QV_DESK_CALL(status(project_id)); }

Result<model::RunSnapshot> LiveDesk::start(const std::string& project_id, const OptText& config_id,
                                           const OptText& profile) {
    QV_DESK_CALL(start(project_id, view(config_id), view(profile)));
}

Result<model::RunSnapshot> LiveDesk::stop(const std::string& project_id) { QV_DESK_CALL(stop(project_id)); }

Result<model::RunSnapshot> LiveDesk::restart(const std::string& project_id, const OptText& config_id,
                                             const OptText& profile) {
    QV_DESK_CALL(restart(project_id, view(config_id), view(profile)));
}

Result<std::vector<model::GroupView>> LiveDesk::list_groups() { QV_DESK_CALL(list_groups()); }

Result<model::GroupActionResult> LiveDesk::start_group(const std::string& group_id) {
    QV_DESK_CALL(start_group(group_id));
}

Result<model::GroupActionResult> LiveDesk::stop_group(const std::string& group_id) {
    QV_DESK_CALL(stop_group(group_id));
}

Result<model::GroupActionResult> LiveDesk::restart_group(const std::string& group_id) {
    QV_DESK_CALL(restart_group(group_id));
}

Result<model::LogBatch> LiveDesk::logs(const std::string& project_id, uint64_t count, const OptText& query) {
    QV_DESK_CALL(logs(project_id, count, view(query)));
}

Result<model::ScriptRun> LiveDesk::exec_script(const std::string& project_id, const OptText& config_id,
                                               const std::string& script, const OptText& version) {
    QV_DESK_CALL(exec_script(project_id, view(config_id), script, view(version)));
}

Result<model::ScriptRun> LiveDesk::cancel_script(const std::string& project_id) {
    QV_DESK_CALL(cancel_script(project_id));
}

Result<std::optional<model::ScriptRun>> LiveDesk::script_run(const std::string& project_id) {
    QV_DESK_CALL(script_run(project_id));
}

// Always from position 0: every call answers the latest lines up to the count,
// not only those added since an earlier call.
Result<model::LogBatch> LiveDesk::script_logs(const std::string& project_id, uint64_t count) {
    QV_DESK_CALL(script_logs(project_id, 0, count));
}

Result<std::vector<model::RunConfig>> LiveDesk::configs(const std::string& project_id) {
    QV_DESK_CALL(configs(project_id));
}

#undef QV_DESK_CALL

}  // namespace quorvane::mcp
