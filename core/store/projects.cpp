// Project rows.

#include <string>

#include "store/rows.hpp"
#include "store/sql.hpp"

namespace quorvane_core::store {

using model::Project;

// Times compare as text, so this is newest first only while the stored values share one format and
// offset; equal times fall back to the name.
Result<std::vector<Project>> Store::list_projects() {
    return sql::rows<Project>(conn(), std::string(project_columns) + " ORDER BY last_used_at DESC, name ASC",
                              {}, row_project);
}

// One joined query replaces a separate run lookup for each project. A project row that cannot be
// read fails the whole list, while an unreadable run record is kept as a failure inside its own
// entry.
Result<std::vector<ListedProject>> Store::list_projects_with_runs() {
    std::vector<ListedProject> out;
    auto st = sql::each_row(conn(), std::string(project_with_run_columns) +
                                        " ORDER BY p.last_used_at DESC, p.name ASC", {},
                            [&](const Row& r) -> Status {
                                auto p = row_project(r);
                                if (!p) return fail(std::move(p.error()));
                                ListedProject listed{std::move(*p), std::optional<model::InstanceRow>{}};
                                // Shifts the row by 8 columns, so that column 0 of run is
                                // r.project_id, as row_instance expects.
                                Row run = r.from(listed_run_column);
                                // The join matches on r.project_id, so NULL here can only mean
                                // that the project has no record.
                                if (!run.is_null(0)) {
                                    auto i = row_instance(run);
                                    if (i) listed.run = std::optional<model::InstanceRow>(std::move(*i));
                                    else listed.run = fail(std::move(i.error()));
                                }
                                out.push_back(std::move(listed));
                                return {};
                            });
    if (!st) return fail(std::move(st.error()));
    return out;
}

Result<std::optional<Project>> Store::project(std::string_view id) {
    return sql::first<Project>(conn(), std::string(project_columns) + " WHERE id = ?1", {id}, row_project);
}

// The path must match exactly: "/src/P1" does not find "/src/p1".
Result<std::optional<Project>> Store::project_by_path(std::string_view path) {
    return sql::first<Project>(conn(), std::string(project_columns) + " WHERE path = ?1", {path}, row_project);
}

Status Store::add_project(const Project& p, const std::vector<model::RunConfig>& configs) {
    auto inserted = sql::exec(
        conn(),
        "INSERT INTO project (id, name, path, build_type, spring_boot, created_at, last_used_at, autostart)\n"
        "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        {p.id, p.name, p.path, model::to_text(p.build_type), p.spring_boot, p.created_at, p.last_used_at,
         p.autostart});
    Status st = inserted ? Status{} : Status(fail(std::move(inserted.error())));
    // Saves in list order and stops at the first failure. If several configurations are marked
    // default, the last one saved keeps the flag.
    for (std::size_t i = 0; st && i < configs.size(); ++i) st = save_config(configs[i], true);
    if (!st) (void)delete_project(p.id);
    return st;
}

Result<bool> Store::set_project_autostart(std::string_view id, bool enabled) {
    auto r = sql::exec(conn(), "UPDATE project SET autostart = ?1 WHERE id = ?2", {enabled, id});
    if (!r) return fail(std::move(r.error()));
    // False means no project has this id; touch_project, by contrast, reports success in that
    // case.
    return *r != 0;
}

Status Store::touch_project(std::string_view id, std::string_view time) {
    auto r = sql::exec(conn(), "UPDATE project SET last_used_at = ?1 WHERE id = ?2", {time, id});
    if (!r) return fail(std::move(r.error()));
    return {};
}

Status Store::delete_project(std::string_view id) {
    sql::Connection& db = conn();
    bool secret = false;
    // The variables are read before the delete, while the configurations still exist, and in the
    // same transaction, so no other write comes between.
    Status deleted = sql::transaction(db, [&]() -> Status {
        auto st = sql::each_row(db, "SELECT env_vars FROM run_config WHERE project_id = ?1", {id},
                                [&](const Row& r) -> Status {
                                    // Accumulates over the rows, so a plain configuration read
                                    // after a secret one does not reset the flag.
                                    secret = secret || carries_secret(r.text(0));
                                    return {};
                                });
        if (!st) return st;
        auto r = sql::exec(db, "DELETE FROM project WHERE id = ?1", {id});
        if (!r) return fail(std::move(r.error()));
        return {};
    });
    // Runs after the commit, since SQLite cannot checkpoint inside an open transaction. Without it
    // the deleted values could stay readable in the write-ahead log.
    if (deleted && secret) checkpoint(true);
    return deleted;
}

}  // namespace quorvane_core::store
