/*
 * Turns one parsed command into requests and printed output. `run` connects a client and passes it
 * to `run_with`, which visits the command with a `Runner`. A handler that takes a typed project or
 * group name first turns it into an id from a freshly fetched list, then makes its request and
 * prints the answer. The first failure ends the command, so the order of steps decides both which
 * error is reported and which requests are made. Running a script differs: `wait_script` prints
 * while it follows the run, so output may precede an error.
 */
#include "dispatch.hpp"

#include <ostream>

#include "follow.hpp"
#include "output.hpp"
#include "resolve.hpp"
#include "text/text.hpp"

namespace quorvane {

using quorvane_core::Error;
using quorvane_core::fail;
using quorvane_core::Status;

namespace {

// Tells whether an option counts as not given: absent, empty or nothing but white space. The text
// itself is left as typed.
bool blank(const cli::OptText& t) { return !t || quorvane_core::text::trim(*t).empty(); }

// The result points into the string held by `t`, so `t` must outlive the call that uses it. A
// blank text stays present and does not become nullopt; callers that want it absent must check
// `blank` first.
std::optional<std::string_view> view(const cli::OptText& t) {
    if (!t) return std::nullopt;
    return std::string_view(*t);
}

// Visitor with an overload for each alternative of `cli::Command`; a new alternative without one
// does not compile. It holds references, so it must not outlive the operations or the stream.
struct Runner {
    Operations& c;
    std::ostream& out;

    Status operator()(const cli::ProjectList& cmd) {
        auto list = c.list_projects();
        if (!list) return fail(std::move(list.error()));
        output::project_list(out, cmd.json, *list);
        return {};
    }
    Status operator()(const cli::Status& cmd) {
        auto p = find_project(c, cmd.project);
        if (!p) return fail(std::move(p.error()));
        auto run = c.status(p->id);
        if (!run) return fail(std::move(run.error()));
        // The list entry is passed along with the run, since the printed name comes from it and
        // not from the snapshot.
        output::status(out, cmd.json, *p, *run);
        return {};
    }
    // Start and restart share their steps because both commands have the same fields. The
    // configuration is resolved before the request, so an unknown name fails with nothing started
    // or restarted.
    template <class Cmd>
    Status start_like(const Cmd& cmd, bool restart) {
        auto p = find_project(c, cmd.project);
        if (!p) return fail(std::move(p.error()));
        auto config = resolve_config(c, p->id, cmd.config);
        if (!config) return fail(std::move(config.error()));
        // `*config` is the inner optional, empty when no configuration was named, and it stays in
        // the local while the view is in use. The profile skips the blank check, so a profile of
        // spaces is still passed as present.
        auto run = restart ? c.restart(p->id, view(*config), view(cmd.profile))
                           : c.start(p->id, view(*config), view(cmd.profile));
        if (!run) return fail(std::move(run.error()));
        output::status(out, cmd.json, *p, *run);
        return {};
    }
    Status operator()(const cli::Start& cmd) { return start_like(cmd, false); }
    Status operator()(const cli::Restart& cmd) { return start_like(cmd, true); }
    Status operator()(const cli::Stop& cmd) {
        auto p = find_project(c, cmd.project);
        if (!p) return fail(std::move(p.error()));
        auto run = c.stop(p->id);
        if (!run) return fail(std::move(run.error()));
        output::status(out, cmd.json, *p, *run);
        return {};
    }
    Status operator()(const cli::Logs& cmd) {
        auto p = find_project(c, cmd.project);
        if (!p) return fail(std::move(p.error()));
        // An empty search text is passed on as present, which differs from no --grep at all.
        auto batch = c.logs(p->id, {.limit = cmd.tail, .grep = cmd.grep});
        if (!batch) return fail(std::move(batch.error()));
        output::log_lines(out, cmd.json, *batch);
        return {};
    }
    Status operator()(const cli::ConfigList& cmd) {
        auto p = find_project(c, cmd.project);
        if (!p) return fail(std::move(p.error()));
        auto list = c.list_configs(p->id);
        if (!list) return fail(std::move(list.error()));
        output::config_list(out, cmd.json, *list);
        return {};
    }
    Status operator()(const cli::ProfileList& cmd) {
        auto p = find_project(c, cmd.project);
        if (!p) return fail(std::move(p.error()));
        auto list = c.list_spring_profiles(p->id);
        if (!list) return fail(std::move(list.error()));
        output::profile_list(out, cmd.json, *list);
        return {};
    }
    // The project is looked up before the options are checked, so an unknown project is reported
    // ahead of a conflict between options. Cancelling and starting both end in `wait_script`,
    // whose verdict becomes the command's result.
    Status operator()(const cli::Exec& cmd) {
        auto p = find_project(c, cmd.project);
        if (!p) return fail(std::move(p.error()));
        if (cmd.cancel) {
            // A blank --script or --version counts as not given; --config is ignored.
            if (!blank(cmd.script)) return fail(Error::invalid("不能同时指定脚本和取消"));
            if (!blank(cmd.version)) return fail(Error::invalid("不能同时指定版本和取消"));
            auto r = c.cancel_script(p->id);
            if (!r) return fail(std::move(r.error()));
            // Follows the run to its end without the opening line. A run that ends with the
            // message 已取消 comes back as an error, so a cancel that worked still makes the command
            // fail.
            return wait_script(c, *p, cmd.json, false, out);
        }
        // Comes before the configuration lookup, so a missing script costs no request for it, and
        // guarantees that `cmd.script` has a value when it is dereferenced below.
        if (blank(cmd.script)) return fail(Error::invalid("请用 --script 指定 package.json 里的脚本"));
        auto config = resolve_config(c, p->id, cmd.config);
        if (!config) return fail(std::move(config.error()));
        std::string script(quorvane_core::text::trim(*cmd.script));
        auto r = c.exec_script(p->id, view(*config), script, view(cmd.version));
        if (!r) return fail(std::move(r.error()));
        return wait_script(c, *p, cmd.json, true, out);
    }
    Status operator()(const cli::Forget& cmd) {
        auto p = find_project(c, cmd.project);
        if (!p) return fail(std::move(p.error()));
        auto run = c.forget(p->id);
        if (!run) return fail(std::move(run.error()));
        output::forget(out, cmd.json, *p, *run);
        return {};
    }
    Status operator()(const cli::GroupList& cmd) {
        auto groups = c.list_groups();
        if (!groups) return fail(std::move(groups.error()));
        // Asked for even with --json, whose output holds the groups only.
        auto projects = c.list_projects();
        if (!projects) return fail(std::move(projects.error()));
        output::group_list(out, cmd.json, *groups, *projects);
        return {};
    }
    // `action` is a pointer to a member of `Operations` that takes the group id, which lets three
    // commands share the lookup, the error handling and the printing.
    template <class Cmd, class Action>
    Status group_action(const Cmd& cmd, Action action) {
        auto g = find_group(c, cmd.group);
        if (!g) return fail(std::move(g.error()));
        auto r = (c.*action)(g->id);
        if (!r) return fail(std::move(r.error()));
        output::group_action(out, cmd.json, *r);
        return {};
    }
    Status operator()(const cli::GroupStart& cmd) { return group_action(cmd, &Operations::start_group); }
    Status operator()(const cli::GroupStop& cmd) { return group_action(cmd, &Operations::stop_group); }
    Status operator()(const cli::GroupRestart& cmd) { return group_action(cmd, &Operations::restart_group); }
    // Needed for the visit to cover the whole variant. The entry handles mcp before calling `run`,
    // so this is reached when a caller passes mcp here directly.
    Status operator()(const cli::Mcp&) { return fail(Error::invalid("mcp")); }  // run by the entry
};

}  // namespace

// Fetches the list anew on each call and leaves the matching to `resolve::project`, including the
// errors for an unknown or ambiguous name.
Result<model::ProjectView> find_project(Operations& ops, std::string_view text) {
    auto list = ops.list_projects();
    if (!list) return fail(std::move(list.error()));
    return resolve::project(*list, text);
}

Result<model::GroupView> find_group(Operations& ops, std::string_view text) {
    auto list = ops.list_groups();
    if (!list) return fail(std::move(list.error()));
    return resolve::group(*list, text);
}

// Has three outcomes: an error, success without an id, and success with one. For a project with a
// configuration "dev", "  " gives an empty optional, " dev " gives its id, and "prod" gives an
// error. Callers must test the outer result before reading the inner optional.
Result<std::optional<std::string>> resolve_config(Operations& ops, std::string_view project_id,
                                                  const cli::OptText& text) {
    if (blank(text)) return std::optional<std::string>();
    auto list = ops.list_configs(project_id);
    if (!list) return fail(std::move(list.error()));
    auto id = resolve::config_id(*list, *text);
    if (!id) return fail(std::move(id.error()));
    return std::optional<std::string>(std::move(*id));
}

Status run_with(Operations& ops, cli::Command command, std::ostream& out) {
    // `command` is a parameter of this function, so the views handlers take into its texts stay
    // valid until the visit returns.
    return std::visit(Runner{ops, out}, command);
}

Status run(cli::Cli cli, std::ostream& out) {
    // Connecting comes before any check of the command's own options.
    auto client = Client::connect();
    if (!client) return fail(std::move(client.error()));
    return run_with(*client, std::move(cli.command), out);
}

}  // namespace quorvane
