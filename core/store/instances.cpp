// Run records: one per project, replaced whole by every write.

#include <string>

#include "store/rows.hpp"
#include "store/sql.hpp"

namespace quorvane_core::store {

using model::InstanceRow;

// Reads and writes the run_instance table, where project_id is the key and a project therefore has
// at most one record. Both reads share one column list and one row reader, which must agree on
// column order. A write replaces the project's previous record, so no history is kept.
Result<std::optional<InstanceRow>> Store::instance(std::string_view project_id) {
    return sql::first<InstanceRow>(conn(), std::string(instance_columns) + " WHERE project_id = ?1",
                                   {project_id}, row_instance);
}

Result<std::vector<InstanceRow>> Store::live_instances() {
    // These texts must match what model::to_text writes in upsert_instance; a status spelled
    // differently would drop out of the result without an error.
    return sql::rows<InstanceRow>(
        conn(),
        std::string(instance_columns) +
            " WHERE status IN ('starting', 'running', 'stopping', 'startFailed', 'unknown')",
        {}, row_instance);
}

Status Store::upsert_instance(const InstanceRow& i) {
    // An absent pid or exit code stays an empty optional, so an exit code of 0 remains distinct
    // from none.
    std::optional<int64_t> pid;
    if (i.pid) pid = static_cast<int64_t>(*i.pid);
    std::optional<int64_t> exit_code;
    if (i.exit_code) exit_code = static_cast<int64_t>(*i.exit_code);
    // A new column has to be added to the column list, the placeholders, the update list and the
    // parameters; left out of the update list, it would keep its old value on conflict.
    auto r = sql::exec(
        conn(),
        "INSERT INTO run_instance ( project_id, instance_id, config_id, pid, os_start, status, started_at, "
        "stopped_at, exit_code, error_message, owned ) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
        "ON CONFLICT(project_id) DO UPDATE SET instance_id = excluded.instance_id, config_id = "
        "excluded.config_id, pid = excluded.pid, os_start = excluded.os_start, status = excluded.status, "
        "started_at = excluded.started_at, stopped_at = excluded.stopped_at, exit_code = excluded.exit_code, "
        "error_message = excluded.error_message, owned = excluded.owned",
        {i.project_id, i.instance_id, i.config_id, pid, i.os_start, model::to_text(i.status), i.started_at,
         i.stopped_at, exit_code, i.error_message, i.owned});
    if (!r) return fail(std::move(r.error()));
    return {};
}

Status Store::delete_instance(std::string_view project_id) {
    // The result is checked for errors only, so deleting a record that does not exist succeeds.
    auto r = sql::exec(conn(), "DELETE FROM run_instance WHERE project_id = ?1", {project_id});
    if (!r) return fail(std::move(r.error()));
    return {};
}

}  // namespace quorvane_core::store
