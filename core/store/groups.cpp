// Groups and their members.

#include <set>
#include <string>

#include "store/rows.hpp"
#include "store/sql.hpp"
#include "text/text.hpp"

namespace quorvane_core::store {

namespace {

// Trimmed; blank or none means none, bound as NULL.
std::optional<std::string> chosen_config(std::optional<std::string_view> config_id) {
    if (!config_id) return std::nullopt;
    // "  c1 " becomes "c1", while "   " trims to nothing and ends up the same as no argument.
    std::string_view t = text::trim(*config_id);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

// Expects a query that yields one integer. The callers use COALESCE(MAX(sort_order), 0) + 1, which
// gives 1 for an empty set and 6 for positions 1, 2 and 5: gaps are not filled, the new entry goes
// last.
Result<int64_t> next_order(sql::Connection& db, std::string_view q, const std::vector<Value>& params) {
    int64_t next = 1;
    auto st = sql::each_row(db, q, params, [&](const Row& r) -> Status {
        next = r.integer(0);
        return {};
    });
    if (!st) return fail(std::move(st.error()));
    return next;
}

// Drops the changed-row count, so a statement that matched no row is still a success. Callers that
// care about the count read it themselves.
Status done(Result<int64_t> r) {
    if (!r) return fail(std::move(r.error()));
    return {};
}

}  // namespace

// The name decides between groups that share a sort_order.
Result<std::vector<StoredGroup>> Store::list_groups() {
    return sql::rows<StoredGroup>(conn(), std::string(group_columns) + " ORDER BY sort_order ASC, name ASC", {},
                                  row_group);
}

// The outer Result carries a failed query and the inner optional an unknown id; attach_member and
// reorder_members test the two separately to report different errors.
Result<std::optional<StoredGroup>> Store::group(std::string_view id) {
    return sql::first<StoredGroup>(conn(), std::string(group_columns) + " WHERE id = ?1", {id}, row_group);
}

Status Store::insert_group(std::string_view id, std::string_view name, std::string_view created_at) {
    sql::Connection& db = conn();
    auto order = next_order(db, "SELECT COALESCE(MAX(sort_order), 0) + 1 FROM project_group", {});
    if (!order) return fail(std::move(order.error()));
    return done(sql::exec(db, "INSERT INTO project_group (id, name, sort_order, created_at) VALUES (?1, ?2, ?3, ?4)",
                          {id, name, *order, created_at}));
}

// project_id breaks ties, so members with equal positions still come back in a fixed order.
Result<std::vector<StoredMember>> Store::list_members(std::string_view group_id) {
    return sql::rows<StoredMember>(conn(),
                                   std::string(member_columns) +
                                       " WHERE group_id = ?1 ORDER BY sort_order ASC, project_id ASC",
                                   {group_id}, row_member);
}

// Looks in every group. One row is enough because attach_member removes a project's earlier
// membership before adding a new one.
Result<std::optional<StoredMember>> Store::member_of_project(std::string_view project_id) {
    return sql::first<StoredMember>(conn(), std::string(member_columns) + " WHERE project_id = ?1",
                                    {project_id}, row_member);
}

// Puts a project into a group, moving it out of the group it was in. An unknown group or project
// is refused before the transaction starts, each with its own error.
Status Store::attach_member(std::string_view group_id, std::string_view project_id,
                            std::optional<std::string_view> config_id) {
    auto g = group(group_id);
    if (!g) return fail(std::move(g.error()));
    if (!*g) return fail(Error::invalid("未找到分组"));
    auto p = project(project_id);
    if (!p) return fail(std::move(p.error()));
    if (!*p) return fail(Error::not_found());
    const std::optional<std::string> config = chosen_config(config_id);
    sql::Connection& db = conn();
    return sql::transaction(db, [&]() -> Status {
        // Stays empty when the project belongs to no group yet, which then takes the same path as
        // a move.
        std::optional<std::string> current;
        auto st = sql::each_row(db, "SELECT group_id FROM group_member WHERE project_id = ?1", {project_id},
                                [&](const Row& r) -> Status {
                                    current = r.text(0);
                                    return {};
                                });
        if (!st) return st;
        if (current && *current == group_id) {
            // Already here: keep the position; only a given choice replaces the configuration.
            if (!config) return {};
            return done(sql::exec(db, "UPDATE group_member SET config_id = ?1 WHERE group_id = ?2 AND project_id = ?3",
                                  {*config, group_id, project_id}));
        }
        // For a move this removes the old membership along with its configuration choice, which is
        // not carried over. For a project without a group it deletes nothing.
        if (auto r = sql::exec(db, "DELETE FROM group_member WHERE project_id = ?1", {project_id}); !r)
            return fail(std::move(r.error()));
        // Positions are counted within the target group: after members at 1, 2 and 3 the newcomer
        // gets 4.
        auto order = next_order(db, "SELECT COALESCE(MAX(sort_order), 0) + 1 FROM group_member WHERE group_id = ?1",
                                {group_id});
        if (!order) return fail(std::move(order.error()));
        return done(sql::exec(
            db, "INSERT INTO group_member (group_id, project_id, config_id, sort_order) VALUES (?1, ?2, ?3, ?4)",
            {group_id, project_id, config, *order}));
    });
}

// Unlike attach_member on an existing member, a missing or blank choice here clears the stored
// configuration to NULL.
Status Store::set_member_config(std::string_view group_id, std::string_view project_id,
                                std::optional<std::string_view> config_id) {
    // sqlite3_changes counts matched rows even when the value stays the same,
    // so zero means exactly "not a member of this group".
    auto r = sql::exec(conn(), "UPDATE group_member SET config_id = ?1 WHERE group_id = ?2 AND project_id = ?3",
                       {chosen_config(config_id), group_id, project_id});
    if (!r) return fail(std::move(r.error()));
    if (*r == 0) return fail(Error::invalid("该项目不在这个分组里"));
    return {};
}

// Takes the complete new order of a group and renumbers it. The list must name each current member
// exactly once; an empty list passes only for an empty group.
Status Store::reorder_members(std::string_view group_id, const std::vector<std::string>& project_ids) {
    auto g = group(group_id);
    if (!g) return fail(std::move(g.error()));
    if (!*g) return fail(Error::invalid("未找到分组"));
    auto members = list_members(group_id);
    if (!members) return fail(std::move(members.error()));
    std::set<std::string, std::less<>> expected;
    for (const auto& m : *members) expected.insert(m.project_id);
    std::set<std::string, std::less<>> given(project_ids.begin(), project_ids.end());
    // For members a, b and c, the list "a, b" fails on length, "a, b, b" has the right length but
    // only two distinct ids, and "a, b, x" fails the set comparison.
    if (project_ids.size() != members->size() || given.size() != project_ids.size() || given != expected)
        return fail(Error::invalid("成员顺序不完整"));
    sql::Connection& db = conn();
    return sql::transaction(db, [&]() -> Status {
        // Numbering restarts at 1, which also closes gaps left by removed members: "c, a, b"
        // stores c as 1, a as 2 and b as 3.
        int64_t order = 1;
        for (const auto& id : project_ids) {
            auto r = sql::exec(db, "UPDATE group_member SET sort_order = ?1 WHERE group_id = ?2 AND project_id = ?3",
                               {order++, group_id, id});
            if (!r) return fail(std::move(r.error()));
        }
        return {};
    });
}

// False means that no group has this id. Setting the name it already has still counts as a matched
// row and returns true.
Result<bool> Store::rename_group(std::string_view id, std::string_view name) {
    auto r = sql::exec(conn(), "UPDATE project_group SET name = ?1 WHERE id = ?2", {name, id});
    if (!r) return fail(std::move(r.error()));
    return *r != 0;
}

Result<bool> Store::delete_group(std::string_view id) {
    auto r = sql::exec(conn(), "DELETE FROM project_group WHERE id = ?1", {id});
    if (!r) return fail(std::move(r.error()));
    return *r != 0;
}

// Both keys must match, so a project that sits in another group is left there and the result is
// false. The other members keep their positions.
Result<bool> Store::remove_member(std::string_view group_id, std::string_view project_id) {
    auto r = sql::exec(conn(), "DELETE FROM group_member WHERE group_id = ?1 AND project_id = ?2",
                       {group_id, project_id});
    if (!r) return fail(std::move(r.error()));
    return *r != 0;
}

}  // namespace quorvane_core::store
