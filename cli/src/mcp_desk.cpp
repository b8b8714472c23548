/*
 * Forwards each remote operation to a control client made for that one call. A method runs
 * connect(), hands back its error if that fails, and otherwise returns what the client method of
 * the same name gives. The methods share just the directory and limits set at construction and
 * change neither, so calls need no particular order.
 */
#include "mcp_desk.hpp"

namespace quorvane::mcp {

using quorvane_core::client::Client;

// Read afresh for every operation: the desktop may have restarted with a new
// port and token since the previous call.
Result<Client> LiveDesk::connect() const {
    // Without a directory the client finds the desktop by its own default, and limits_ plays no
    // part on this path.
    if (!dir_) return Client::connect();
    auto info = quorvane_core::client::load_server_info(*dir_);
    // Wrapped again because the two Result types hold different values; the error itself passes on
    // unchanged.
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
Result<std::vector<model::GroupView>> LiveDesk::list_groups() { QV_DESK_CALL(list_groups()); }
Result<model::RunSnapshot> LiveDesk::status(Text project_id) { QV_DESK_CALL(status(project_id)); }
// The commas sit inside the call's parentheses, so the macro receives one argument. It returns on
// both of its paths, which is why these bodies have no return of their own.
Result<model::LogBatch> LiveDesk::logs(Text project_id, const model::LogQuery& query) {
    QV_DESK_CALL(logs(project_id, query));
}
Result<std::vector<model::RunConfig>> LiveDesk::list_configs(Text project_id) {
    QV_DESK_CALL(list_configs(project_id));
}
Result<std::vector<std::string>> LiveDesk::list_spring_profiles(Text project_id) {
    QV_DESK_CALL(list_spring_profiles(project_id));
}
// Two kinds of absence stay apart: an error means the call failed, an empty optional is a
// successful answer without a script run.
Result<std::optional<model::ScriptRun>> LiveDesk::script_run(Text project_id) {
    QV_DESK_CALL(script_run(project_id));
}
Result<model::LogBatch> LiveDesk::script_logs(Text project_id, const model::LogQuery& query) {
    QV_DESK_CALL(script_logs(project_id, query));
}
Result<model::RunSnapshot> LiveDesk::start(Text project_id, OptText config_id, OptText spring_profile) {
    QV_DESK_CALL(start(project_id, config_id, spring_profile));
}
Result<model::RunSnapshot> LiveDesk::restart(Text project_id, OptText config_id, OptText spring_profile) {
    QV_DESK_CALL(restart(project_id, config_id, spring_profile));
}
Result<model::RunSnapshot> LiveDesk::stop(Text project_id) { QV_DESK_CALL(stop(project_id)); }
Result<model::RunSnapshot> LiveDesk::forget(Text project_id) { QV_DESK_CALL(forget(project_id)); }
Result<model::ScriptRun> LiveDesk::exec_script(Text project_id, OptText config_id, Text script, OptText version) {
    QV_DESK_CALL(exec_script(project_id, config_id, script, version));
}
Result<model::ScriptRun> LiveDesk::cancel_script(Text project_id) { QV_DESK_CALL(cancel_script(project_id)); }
Result<model::GroupActionResult> LiveDesk::start_group(Text group_id) { QV_DESK_CALL(start_group(group_id)); }
Result<model::GroupActionResult> LiveDesk::stop_group(Text group_id) { QV_DESK_CALL(stop_group(group_id)); }
Result<model::GroupActionResult> LiveDesk::restart_group(Text group_id) { QV_DESK_CALL(restart_group(group_id)); }

#undef QV_DESK_CALL

}  // namespace quorvane::mcp
