#pragma once
// Row mappers (module-internal): columns by position, in the order of the
// SELECT lists below. Required text columns fail on NULL; the rest fall back
// to the defaults that keep a damaged row readable.

#include "error/error.hpp"
#include "model/records.hpp"
#include "store/store.hpp"

namespace quorvane_core::store {

inline constexpr const char* project_columns =
    "SELECT id, name, path, build_type, spring_boot, created_at, last_used_at, autostart FROM project";
inline constexpr const char* config_columns =
    "SELECT id, project_id, name, java_home, working_directory, spring_profile, jvm_args, program_args, "
    "build_args, env_vars, is_default, ready_mode, ready_url, jar_path, maven_home, user_settings_file, "
    "user_settings_override, local_repository, local_repository_override, script, node_path FROM run_config";
inline constexpr const char* instance_columns =
    "SELECT project_id, instance_id, config_id, pid, os_start, status, started_at, stopped_at, exit_code, "
    "error_message, owned FROM run_instance";
// project_columns followed by instance_columns (NULL without a record).
inline constexpr int listed_run_column = 8;
inline constexpr const char* project_with_run_columns =
    "SELECT p.id, p.name, p.path, p.build_type, p.spring_boot, p.created_at, p.last_used_at, p.autostart, "
    "r.project_id, r.instance_id, r.config_id, r.pid, r.os_start, r.status, r.started_at, r.stopped_at, "
    "r.exit_code, r.error_message, r.owned FROM project p LEFT JOIN run_instance r ON r.project_id = p.id";
inline constexpr const char* group_columns = "SELECT id, name, sort_order, created_at FROM project_group";
inline constexpr const char* member_columns =
    "SELECT group_id, project_id, COALESCE(config_id, ''), sort_order FROM group_member";

Result<model::Project> row_project(const Row& r);
Result<model::RunConfig> row_config(const Row& r);
// Whether a stored variable list has a secret variable. One that cannot be
// read may hold anything and counts as having one.
bool carries_secret(std::string_view env_text);
Result<model::InstanceRow> row_instance(const Row& r);
Result<StoredGroup> row_group(const Row& r);
Result<StoredMember> row_member(const Row& r);

}  // namespace quorvane_core::store
