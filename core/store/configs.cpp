// Run configuration rows and the default flag.

#include <string>

#include "model/json.hpp"
#include "store/rows.hpp"
#include "store/sql.hpp"

namespace quorvane_core::store {

using model::RunConfig;

// Keeps run configuration rows and, with them, which configuration of a project is the default.
// Saving and deleting each run as one transaction over several statements: a save flagged as
// default first clears the flag across the project, and a delete ends in promote_default so that
// the remaining configurations have a default again. Both note inside the transaction whether
// secret variables are being displaced. Only after it has succeeded do they ask for the waiting
// checkpoint. The two reads hand their rows to row_config, and the list puts the default first.
Result<std::vector<RunConfig>> Store::list_configs(std::string_view project_id) {
    return sql::rows<RunConfig>(conn(),
                                std::string(config_columns) + " WHERE project_id = ?1 ORDER BY is_default DESC, name ASC",
                                {project_id}, row_config);
}

Result<std::optional<RunConfig>> Store::config(std::string_view id) {
    return sql::first<RunConfig>(conn(), std::string(config_columns) + " WHERE id = ?1", {id}, row_config);
}

Status Store::save_config(const RunConfig& c, bool is_new) {
    // Written before the transaction; the writer replaces invalid UTF-8
    // instead of failing.
    const std::vector<model::EnvVar> vars = stored_env(c.env_vars);
    // The same text serves twice: it is compared with the stored column below and bound as
    // env_vars in either statement.
    const std::string env = model::env_vars_to_text(vars);
    bool with_secret = false;
    for (const auto& v : vars) with_secret = with_secret || v.secret;
    bool hides = false;  // a variable list left with secrets replaced another
    sql::Connection& db = conn();
    Status saved = sql::transaction(db, [&]() -> Status {
        // An insert replaces nothing, so only an update needs the old text. It has to be read
        // before the UPDATE, since afterwards the row would return the new text and the comparison
        // could never differ.
        if (!is_new && with_secret) {
            auto st = sql::each_row(db, "SELECT env_vars FROM run_config WHERE id = ?1 AND project_id = ?2",
                                    {c.id, c.project_id}, [&](const Row& r) -> Status {
                                        // The whole stored text is compared, not just the secret
                                        // values, so a difference elsewhere in the list counts
                                        // too. If no row matches, this never runs and hides stays
                                        // false.
                                        hides = r.text(0) != env;
                                        return {};
                                    });
            if (!st) return st;
        }
        // Must come before the row is written, because it clears the flag on every configuration
        // of the project, this one included. With A as default and B saved as default, both go to
        // 0 and then B is written with 1.
        if (c.is_default) {
            auto r = sql::exec(db, "UPDATE run_config SET is_default = 0 WHERE project_id = ?1", {c.project_id});
            if (!r) return fail(std::move(r.error()));
        }
        Result<int64_t> r;
        // The two statements number their parameters differently: id and project_id are ?1 and ?2
        // in the INSERT but ?20 and ?21 in the UPDATE, and env is ?10 against ?8. A new column
        // needs its place in both texts and both value lists.
        if (is_new) {
            r = sql::exec(db,
                          "INSERT INTO run_config ( id, project_id, name, java_home, working_directory, "
                          "spring_profile, jvm_args, program_args, build_args, env_vars, is_default, ready_mode, "
                          "ready_url, jar_path, maven_home, user_settings_file, user_settings_override, "
                          "local_repository, local_repository_override, script, node_path ) VALUES (?1, ?2, ?3, "
                          "?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21)",
                          {c.id, c.project_id, c.name, c.java_home, c.working_directory, c.spring_profile,
                           c.jvm_args, c.program_args, c.build_args, env, c.is_default, c.ready_mode, c.ready_url,
                           c.jar_path, c.maven_home, c.user_settings_file, c.user_settings_override,
                           c.local_repository, c.local_repository_override, c.script, c.node_path});
        } else {
            // The changed-row count is ignored; see the declaration.
            r = sql::exec(db,
                          "UPDATE run_config SET name = ?1, java_home = ?2, working_directory = ?3, "
                          "spring_profile = ?4, jvm_args = ?5, program_args = ?6, build_args = ?7, env_vars = ?8, "
                          "is_default = ?9, ready_mode = ?10, ready_url = ?11, jar_path = ?12, maven_home = ?13, "
                          "user_settings_file = ?14, user_settings_override = ?15, local_repository = ?16, "
                          "local_repository_override = ?17, script = ?18, node_path = ?19 WHERE id = ?20 AND "
                          "project_id = ?21",
                          {c.name, c.java_home, c.working_directory, c.spring_profile, c.jvm_args, c.program_args,
                           c.build_args, env, c.is_default, c.ready_mode, c.ready_url, c.jar_path, c.maven_home,
                           c.user_settings_file, c.user_settings_override, c.local_repository,
                           c.local_repository_override, c.script, c.node_path, c.id, c.project_id});
        }
        if (!r) return fail(std::move(r.error()));
        return {};
    });
    // Runs after the transaction because SQLite cannot checkpoint while this connection still
    // holds a write transaction. A checkpoint that is blocked is remembered in checkpoint_owed_
    // and does not change the result of the save.
    if (saved && hides) checkpoint(true);
    return saved;
}

// Leaves an existing default alone, otherwise flags the configuration whose name sorts first: with
// "web" and "api" left, "api" gets it. In a project without configurations the subquery yields
// NULL, no id equals it, and the call succeeds without a change. It opens no transaction, so
// delete_config can call it inside its own.
Status Store::promote_default(std::string_view project_id) {
    sql::Connection& db = conn();
    int64_t defaults = 0;
    auto st = sql::each_row(db, "SELECT COUNT(*) FROM run_config WHERE project_id = ?1 AND is_default = 1",
                            {project_id}, [&](const Row& r) -> Status {
                                defaults = r.integer(0);
                                return {};
                            });
    if (!st) return st;
    if (defaults != 0) return {};
    auto r = sql::exec(db,
                       "UPDATE run_config SET is_default = 1 WHERE id = (SELECT id FROM run_config WHERE "
                       "project_id = ?1 ORDER BY name ASC LIMIT 1)",
                       {project_id});
    if (!r) return fail(std::move(r.error()));
    return {};
}

// The row is found by id alone; project_id only tells promote_default where to look, so it must be
// the project that owns the configuration.
Status Store::delete_config(std::string_view id, std::string_view project_id) {
    sql::Connection& db = conn();
    bool secret = false;
    Status deleted = sql::transaction(db, [&]() -> Status {
        // Read before the DELETE, while the variables are still there to inspect.
        auto st = sql::each_row(db, "SELECT env_vars FROM run_config WHERE id = ?1", {id}, [&](const Row& r) -> Status {
            secret = carries_secret(r.text(0));
            return {};
        });
        if (!st) return st;
        // Members that used this configuration stay in their groups and fall back to no chosen
        // configuration.
        if (auto r = sql::exec(db, "UPDATE group_member SET config_id = NULL WHERE config_id = ?1", {id}); !r)
            return fail(std::move(r.error()));
        if (auto r = sql::exec(db, "DELETE FROM run_config WHERE id = ?1", {id}); !r)
            return fail(std::move(r.error()));
        // Comes after the DELETE so that the removed row no longer counts as the default.
        return promote_default(project_id);
    });
    if (deleted && secret) checkpoint(true);
    return deleted;
}

}  // namespace quorvane_core::store
