/*
 * Turns database rows into model records and prepares variable lists for storage. The mappers read
 * columns by position, so a SELECT list and its mapper must change together. A NULL in a required
 * column makes the mapper return a failure at once, while damaged optional values fall back to
 * defaults that keep the row usable. The two helpers at the end work on environment variables: one
 * decides whether a stored list involves secrets, the other strips secret values before a list is
 * written.
 */
#include "store/rows.hpp"

#include <cstdint>

#include "model/json.hpp"
#include "text/text.hpp"

namespace quorvane_core::store {

// Reads required text column `col` into `field`, or returns the failure.
#define QV_REQUIRED(field, col)                                  \
    do {                                                         \
        auto v_ = r.required_text(col);                          \
        if (!v_) return fail(std::move(v_.error()));             \
        field = std::move(*v_);                                  \
    } while (0)

Result<model::Project> row_project(const Row& r) {
    model::Project p;
    QV_REQUIRED(p.id, 0);
    QV_REQUIRED(p.name, 1);
    QV_REQUIRED(p.path, 2);
    std::string build;
    QV_REQUIRED(build, 3);
    // An unknown build type does not fail the row: 'ant' reads as Jar.
    p.build_type = model::parse_build_type(build).value_or(model::BuildType::Jar);
    p.spring_boot = r.integer(4) != 0;
    QV_REQUIRED(p.created_at, 5);
    QV_REQUIRED(p.last_used_at, 6);
    p.autostart = r.integer(7) != 0;
    return p;
}

Result<model::RunConfig> row_config(const Row& r) {
    model::RunConfig c;
    QV_REQUIRED(c.id, 0);
    QV_REQUIRED(c.project_id, 1);
    QV_REQUIRED(c.name, 2);
    // NULL in an optional text column reads as empty text, so callers cannot tell the two apart.
    c.java_home = r.text(3);
    c.working_directory = r.text(4);
    c.spring_profile = r.text(5);
    c.jvm_args = r.text(6);
    c.program_args = r.text(7);
    c.build_args = r.text(8);
    // A damaged column must not hide the whole configuration.
    c.env_vars = model::env_vars_from_text(r.text(9)).value_or(std::vector<model::EnvVar>{});
    c.is_default = r.integer(10) != 0;
    QV_REQUIRED(c.ready_mode, 11);
    c.ready_url = r.text(12);
    c.jar_path = r.text(13);
    c.maven_home = r.text(14);
    c.user_settings_file = r.text(15);
    c.user_settings_override = r.integer(16) != 0;
    c.local_repository = r.text(17);
    c.local_repository_override = r.integer(18) != 0;
    c.script = r.text(19);
    c.node_path = r.text(20);
    return c;
}

Result<model::InstanceRow> row_instance(const Row& r) {
    model::InstanceRow i;
    QV_REQUIRED(i.project_id, 0);
    QV_REQUIRED(i.instance_id, 1);
    QV_REQUIRED(i.config_id, 2);
    // The low 32 bits, as the process id was written; a damaged value can give
    // ids such as 1 or above INT32_MAX, which the process functions refuse.
    if (!r.is_null(3)) i.pid = static_cast<uint32_t>(r.integer(3));
    i.os_start = r.text(4);
    // Text that names no known status, or a NULL, becomes Unknown, so the record stays visible.
    i.status = model::parse_run_status(r.text(5)).value_or(model::RunStatus::Unknown);
    i.started_at = r.text(6);
    i.stopped_at = r.text(7);
    // Keeps the low 32 bits and reads them as signed: 0x1FFFFFFFF gives -1. NULL leaves the exit
    // code unset, which differs from 0.
    if (!r.is_null(8)) i.exit_code = static_cast<int32_t>(static_cast<uint32_t>(r.integer(8)));
    i.error_message = r.text(9);
    i.owned = r.integer(10) != 0;
    return i;
}

Result<StoredGroup> row_group(const Row& r) {
    StoredGroup g;
    QV_REQUIRED(g.id, 0);
    QV_REQUIRED(g.name, 1);
    // The macro covers text columns only, so a required integer is tested for NULL by hand before
    // it is read.
    if (r.is_null(2)) return fail(Error::db("NULL in required column sort_order"));
    g.sort_order = r.integer(2);
    QV_REQUIRED(g.created_at, 3);
    return g;
}

Result<StoredMember> row_member(const Row& r) {
    StoredMember m;
    QV_REQUIRED(m.group_id, 0);
    QV_REQUIRED(m.project_id, 1);
    // The SELECT list turns a NULL config_id into '', so a member without a configuration passes
    // this check with an empty id.
    QV_REQUIRED(m.config_id, 2);
    if (r.is_null(3)) return fail(Error::db("NULL in required column sort_order"));
    m.sort_order = r.integer(3);
    return m;
}

#undef QV_REQUIRED

bool carries_secret(std::string_view env_text) {
    auto vars = model::env_vars_from_text(env_text);
    // Erring towards true costs at most a needless checkpoint after a delete.
    if (!vars) return true;
    for (const auto& v : *vars)
        if (v.secret) return true;
    return false;
}

// Keeps order and duplicates. For example, {" X ", "v", secret} is stored as {"X", "", secret},
// and an entry whose key is only blanks is dropped.
std::vector<model::EnvVar> stored_env(const std::vector<model::EnvVar>& vars) {
    std::vector<model::EnvVar> out;
    for (const auto& v : vars) {
        std::string_view key = text::trim(v.key);
        if (key.empty()) continue;
        // The key is a view into v, so it is copied here. The last flag is always written as
        // false, whatever the caller passed.
        out.push_back({std::string(key), v.secret ? std::string() : v.value, v.secret, false});
    }
    return out;
}

}  // namespace quorvane_core::store
