// Groups: their rows, their views and their actions over the members' runs.

#include <map>

#include "engine/groups.hpp"
#include "model/rules.hpp"
#include "model/time.hpp"
#include "text/text.hpp"

namespace quorvane_core::engine {

using model::GroupMemberOutcome;

namespace {

constexpr std::string_view no_group_text = "未找到分组";
// Also given when the bound configuration still exists but belongs to another project, not only
// when its row is gone.
constexpr std::string_view fallback_note = "绑定的启动配置已删除，已改用默认配置";
// Compared with text::char_count, so it counts characters and not bytes: a name of 80 passes, one
// of 81 is refused.
constexpr std::size_t group_name_limit = 80;

// The trimmed id when one is given and not blank.
std::optional<std::string> given_id(std::optional<std::string_view> id) {
    // A blank id such as "  " comes back as nullopt, so callers treat it just like an id that was
    // not given.
    if (!id) return std::nullopt;
    std::string_view t = text::trim(*id);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

model::GroupMemberResult member_result(const model::GroupMemberView& m, GroupMemberOutcome outcome,
                                       std::string message) {
    return {m.project_id, m.name, outcome, std::move(message)};
}

}  // namespace

// All checks run on the trimmed text, so outer blanks neither use up the limit nor make an empty
// name pass. The first rule broken decides the error: control characters, then empty, then too
// long.
Result<std::string> clean_group_name(std::string_view name) {
    std::string_view t = text::trim(name);
    if (auto ok = model::reject_control_chars("分组名称", t); !ok) return fail(ok.error());
    if (t.empty()) return fail(Error::invalid("分组名称不能为空"));
    if (text::char_count(t) > group_name_limit) return fail(Error::invalid("分组名称过长"));
    return std::string(t);
}

// Takes no lock itself, and must not: the changing methods and the group actions call it with
// group_mu_ held, and locking a std::mutex twice in one thread would hang or worse. The group, its
// members, their projects and configurations are read in separate store calls, so a view is not
// one single snapshot of the store.
Result<model::GroupView> Groups::group_view(std::string_view group_id) {
    auto group = ctx_->store.with([&](store::Store& s) { return s.group(group_id); });
    if (!group) return fail(group.error());
    if (!*group) return fail(Error::invalid(std::string(no_group_text)));
    auto members = ctx_->store.with([&](store::Store& s) { return s.list_members(group_id); });
    if (!members) return fail(members.error());

    model::GroupView view{(*group)->id, (*group)->name, (*group)->sort_order, (*group)->created_at, {}};
    for (const auto& m : *members) {
        auto project = ctx_->store.with([&](store::Store& s) { return s.project(m.project_id); });
        if (!project) return fail(project.error());
        // A member whose project is gone is left out instead of failing the view, so the group
        // actions, which work from this view, do not touch it either.
        if (!*project) continue;
        model::GroupMemberView mv{m.project_id, (*project)->name, m.config_id, {}, m.sort_order};
        if (!m.config_id.empty()) {
            auto cfg = ctx_->store.with([&](store::Store& s) { return s.config(m.config_id); });
            if (!cfg) return fail(cfg.error());
            // For a missing or foreign configuration the name stays empty while config_id is still
            // handed on. start_member looks the id up again and needs it to report the fallback.
            if (*cfg && (*cfg)->project_id == m.project_id) mv.config_name = (*cfg)->name;
        }
        view.members.push_back(std::move(mv));
    }
    return view;
}

// The first view that fails ends the call with its error, so a caller gets a view of every listed
// group or none at all.
Result<std::vector<model::GroupView>> Groups::list_groups() {
    auto groups = ctx_->store.with([](store::Store& s) { return s.list_groups(); });
    if (!groups) return fail(groups.error());
    std::vector<model::GroupView> out;
    out.reserve(groups->size());
    for (const auto& g : *groups) {
        auto v = group_view(g.id);
        if (!v) return fail(v.error());
        out.push_back(std::move(*v));
    }
    return out;
}

Result<model::GroupView> Groups::create_group(std::string_view name) {
    std::lock_guard hold(group_mu_);
    auto clean = clean_group_name(name);
    if (!clean) return fail(clean.error());
    auto fresh = new_id();
    if (!fresh) return fail(fresh.error());
    const std::string id = std::move(*fresh);
    const std::string now = model::now_rfc3339();
    if (auto ok = ctx_->store.with([&](store::Store& s) { return s.insert_group(id, *clean, now); }); !ok)
        return fail(ok.error());
    // The insert is given only id, name and time; reading the row back supplies the stored
    // sort_order.
    return group_view(id);
}

Result<model::GroupView> Groups::rename_group(std::string_view group_id, std::string_view name) {
    std::lock_guard hold(group_mu_);
    auto clean = clean_group_name(name);
    if (!clean) return fail(clean.error());
    auto changed = ctx_->store.with([&](store::Store& s) { return s.rename_group(group_id, *clean); });
    if (!changed) return fail(changed.error());
    if (!*changed) return fail(Error::invalid(std::string(no_group_text)));
    return group_view(group_id);
}

// Only the store is called, so projects of the group that are running keep running.
Status Groups::delete_group(std::string_view group_id) {
    std::lock_guard hold(group_mu_);
    auto deleted = ctx_->store.with([&](store::Store& s) { return s.delete_group(group_id); });
    if (!deleted) return fail(deleted.error());
    if (!*deleted) return fail(Error::invalid(std::string(no_group_text)));
    return {};
}

// Checks both that the configuration exists and that it belongs to the project. The answer holds
// only for now, since group_mu_ does not guard configurations, so start_member repeats the check.
Status Groups::ensure_member_config(std::string_view project_id, std::string_view config_id) {
    auto cfg = ctx_->store.with([&](store::Store& s) { return s.config(config_id); });
    if (!cfg) return fail(cfg.error());
    if (!*cfg) return fail(Error::invalid("未找到启动配置"));
    if ((*cfg)->project_id != project_id) return fail(Error::invalid("配置不属于该项目"));
    return {};
}

Result<model::GroupView> Groups::add_group_member(std::string_view group_id, std::string_view project_id,
                                                  std::optional<std::string_view> config_id) {
    std::lock_guard hold(group_mu_);
    if (auto p = ctx_->ensure_project(project_id); !p) return fail(p.error());
    std::optional<std::string> choice = given_id(config_id);
    if (choice) {
        if (auto ok = ensure_member_config(project_id, *choice); !ok) return fail(ok.error());
    } else {
        // Moving between groups keeps the configuration chosen before.
        auto current = ctx_->store.with([&](store::Store& s) { return s.member_of_project(project_id); });
        if (!current) return fail(current.error());
        // The earlier choice is carried over without ensure_member_config. If it has gone stale,
        // start_member falls back and says so.
        if (*current && !(*current)->config_id.empty()) choice = (*current)->config_id;
    }
    if (auto ok = ctx_->store.with([&](store::Store& s) { return s.attach_member(group_id, project_id, choice); }); !ok)
        return fail(ok.error());
    return group_view(group_id);
}

// Ends the membership only; a run of the project is not stopped.
Result<model::GroupView> Groups::remove_group_member(std::string_view group_id, std::string_view project_id) {
    std::lock_guard hold(group_mu_);
    auto deleted = ctx_->store.with([&](store::Store& s) { return s.remove_member(group_id, project_id); });
    if (!deleted) return fail(deleted.error());
    if (!*deleted) return fail(Error::invalid("该项目不在这个分组里"));
    return group_view(group_id);
}

Result<model::GroupView> Groups::reorder_group_members(std::string_view group_id,
                                                       const std::vector<std::string>& project_ids) {
    std::lock_guard hold(group_mu_);
    if (auto ok = ctx_->store.with([&](store::Store& s) { return s.reorder_members(group_id, project_ids); }); !ok)
        return fail(ok.error());
    return group_view(group_id);
}

// Unlike add_group_member, a missing or blank id does not bring back the earlier choice: it
// reaches the store as no choice.
Result<model::GroupView> Groups::set_group_member_config(std::string_view group_id, std::string_view project_id,
                                                         std::optional<std::string_view> config_id) {
    std::lock_guard hold(group_mu_);
    std::optional<std::string> choice = given_id(config_id);
    if (choice)
        if (auto ok = ensure_member_config(project_id, *choice); !ok) return fail(ok.error());
    if (auto ok = ctx_->store.with([&](store::Store& s) { return s.set_member_config(group_id, project_id, choice); });
        !ok)
        return fail(ok.error());
    return group_view(group_id);
}

// Every ending, store errors included, becomes a member result, so one bad member cannot break off
// the action for the rest.
model::GroupMemberResult Groups::start_member(const model::GroupMemberView& m) {
    // Unknown has to be tested before blocks_start, which is also true for Unknown and would turn
    // the failure into a mere skip. This check does not reserve the project: group_mu_ does not
    // stop a direct start elsewhere, and a refusal by runs_->start then ends as Failed below.
    if (auto inst = runs_->instance(m.project_id)) {
        // Reported as failed although nothing was tried: the user must act.
        if (inst->status() == model::RunStatus::Unknown)
            return member_result(m, GroupMemberOutcome::Failed, "已有一条无法确认归属的运行记录，已跳过");
        if (inst->blocks_start()) return member_result(m, GroupMemberOutcome::Skipped, "已在启动、运行或停止中");
    }
    std::optional<std::string> config;
    std::string note;
    if (!text::trim(m.config_id).empty()) {
        auto cfg = ctx_->store.with([&](store::Store& s) { return s.config(m.config_id); });
        // A failed lookup is no proof that the configuration is gone, so the member fails here
        // rather than starting with another configuration than the bound one.
        if (!cfg) return member_result(m, GroupMemberOutcome::Failed, cfg.error().display());
        // A member of project A bound to a configuration of project B leaves config unset and gets
        // the note, just as with a deleted one. A member with no binding starts without a note.
        if (*cfg && (*cfg)->project_id == m.project_id) config = m.config_id;
        else note = std::string(fallback_note);
    }
    auto started = runs_->start(m.project_id, config ? std::optional<std::string_view>(*config) : std::nullopt,
                         std::nullopt);
    if (started) return member_result(m, GroupMemberOutcome::Started, std::move(note));
    std::string message = started.error().display();
    // Both parts are kept: the start that failed used the default configuration, and the error
    // alone would not tell that.
    if (!note.empty()) message = note + "。" + message;
    return member_result(m, GroupMemberOutcome::Failed, std::move(message));
}

// Unknown is tested before is_active, which is false for it; otherwise a process that may still be
// there would be reported as not running. A failed start whose process still lives counts as
// active and is stopped.
model::GroupMemberResult Groups::stop_member(const model::GroupMemberView& m) {
    auto inst = runs_->instance(m.project_id);
    if (!inst) return member_result(m, GroupMemberOutcome::Skipped, "未在运行");
    if (inst->status() == model::RunStatus::Unknown)
        return member_result(m, GroupMemberOutcome::Failed, "无法确认进程归属，已跳过");
    if (!inst->is_active()) return member_result(m, GroupMemberOutcome::Skipped, "未在运行");
    auto stopped = runs_->stop(m.project_id);
    if (!stopped) return member_result(m, GroupMemberOutcome::Failed, stopped.error().display());
    return member_result(m, GroupMemberOutcome::Stopped, {});
}

// Members start one after another in view order, and a failure does not hold back the next one.
// The call itself fails only when the view cannot be read; callers must look at each outcome.
Result<model::GroupActionResult> Groups::start_group(std::string_view group_id) {
    std::lock_guard hold(group_mu_);
    auto view = group_view(group_id);
    if (!view) return fail(view.error());
    model::GroupActionResult out{std::string(group_id), view->name, {}};
    for (const auto& m : view->members) out.results.push_back(start_member(m));
    return out;
}

Result<model::GroupActionResult> Groups::stop_group(std::string_view group_id) {
    std::lock_guard hold(group_mu_);
    auto view = group_view(group_id);
    if (!view) return fail(view.error());
    model::GroupActionResult out{std::string(group_id), view->name, {}};
    // Members A, B, C are stopped as C, B, A, the reverse of the start, and the results are listed
    // in that order too.
    for (auto it = view->members.rbegin(); it != view->members.rend(); ++it) out.results.push_back(stop_member(*it));
    return out;
}

// Two passes: all stops in reverse order, then the starts in view order. With A, B, C where
// stopping B fails, C, B, A are tried first, then the results read A Restarted, B Failed, C
// Restarted. The view is read once, before the stops.
Result<model::GroupActionResult> Groups::restart_group(std::string_view group_id) {
    std::lock_guard hold(group_mu_);
    auto view = group_view(group_id);
    if (!view) return fail(view.error());
    std::map<std::string, model::GroupMemberResult, std::less<>> failed_stops;
    for (auto it = view->members.rbegin(); it != view->members.rend(); ++it) {
        auto r = stop_member(*it);
        // Only failures are kept. A member skipped because it was not running goes on to the
        // second pass and is started.
        if (r.outcome == GroupMemberOutcome::Failed) failed_stops.emplace(it->project_id, std::move(r));
    }
    model::GroupActionResult out{std::string(group_id), view->name, {}};
    for (const auto& m : view->members) {
        // The old process may still be there, so no second one is started; the stop's own message
        // is reported instead.
        if (auto f = failed_stops.find(m.project_id); f != failed_stops.end()) {
            out.results.push_back(f->second);
            continue;
        }
        auto r = start_member(m);
        // Skipped and Failed from start_member pass through unchanged.
        if (r.outcome == GroupMemberOutcome::Started) r.outcome = GroupMemberOutcome::Restarted;
        out.results.push_back(std::move(r));
    }
    return out;
}

}  // namespace quorvane_core::engine
