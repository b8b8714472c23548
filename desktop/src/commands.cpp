/*
 * Holds the table of named commands and runs one of them by name. run() finds the row, checks that
 * the state it needs is there, wraps the JSON arguments in Args and calls the row's body, which
 * binds the keys and then calls an engine operation, a local function or the window. The three
 * dispatch functions differ in how they deliver the result: through a callback, as a return value
 * or as envelope text. An empty Outcome means the answer comes later through the callback. The
 * manifest is written from the same rows, so changing a row changes it too.
 */
#include "commands.hpp"

#include <map>
#include <type_traits>

#include "bridge_protocol.hpp"
#include "command_keys.hpp"
#include "login.hpp"
#include "maven_home/maven_home.hpp"
#include "model/json.hpp"
#include "open_site.hpp"

namespace quorvane_desktop_lib {

namespace {

namespace qm = quorvane_core::model;
using quorvane_core::Status;
using Ops = qm::DesktopOperations;
// A row's answer: none when it comes later, through the call's `later`.
using Outcome = std::optional<Reply>;

// Records go through the model's to_json; for a list of strings or an optional script run, the
// plain overloads below are chosen over this template.
template <class T>
Json as_json(const T& v) { return qm::to_json(v); }
Json as_json(const std::vector<std::string>& v) { return Json(v); }
// A project with no script run answers null, which is a success and not a failure.
Json as_json(const std::optional<qm::ScriptRun>& v) { return v ? qm::to_json(*v) : Json(nullptr); }

// What one run of a row's body works with. It holds references to run()'s locals and parameters,
// so a body that answers later must copy what it needs, not keep the Call.
struct Call {
    Args& a;
    const CommandContext& ctx;
    const Answer& later;
    // When set, a record answer is written here as text instead of built as
    // a value (the page's answers are text anyway), and `wrote` tells so.
    std::string* text = nullptr;
    bool wrote = false;
    // Dereferences the state unchecked: only rows with needs_state set may call it, as run() has
    // then refused a null state.
    Ops& ops() const { return *ctx.state->engine; }

    template <class T>
    Reply answer(const quorvane_core::Result<T>& r) {
        if (!r) return std::unexpected(r.error().display());
        if (!text) return as_json(*r);
        // The record is appended behind whatever the text already holds, here the envelope's head.
        // The null returned below only marks success; wrote tells the caller that the data is in
        // the text.
        qm::append_json(*text, *r);
        wrote = true;
        return Json(nullptr);
    }
    // A Status carries no data, so success is null and wrote stays false even when text is set;
    // dispatch_envelope() then builds the envelope from the value.
    Reply answer(const Status& s) {
        if (!s) return std::unexpected(s.error().display());
        return Json(nullptr);
    }
};

struct Command {
    std::string_view name;
    std::vector<KeyInfo> keys;
    CommandThread thread = CommandThread::worker;
    bool needs_state = true;
    std::function<Outcome(Call&)> body;

    // Runs without the application's state.
    Command stateless() && {
        // Callable only on a temporary row, whose keys and body are moved into the result; hence
        // it is chained directly onto row().
        needs_state = false;
        return std::move(*this);
    }
};

// A row calling one operation of the engine with the page's keys, bound in
// the order the operation takes them.
template <class C, class R, class... P, class... K>
Command row(std::string_view name, R (C::*op)(P...), K... keys) {
    // C is the class that declares the operation, which may be a base of Ops; the check rejects
    // operations that the engine binding could not be called with.
    static_assert(std::is_base_of_v<C, Ops>);
    return {name, describe(keys...), CommandThread::worker, true, [op, keys...](Call& c) -> Outcome {
                auto values = bind(c.a, keys...);
                // bind() returns nothing only when error is set, so the dereference holds. The
                // operation is not called with partly bound arguments.
                if (!values) return std::unexpected(*c.a.error);
                // Each bound value is used once, so it is moved into the operation. Text values
                // are still views into the call's JSON, and answer() picks its overload by whether
                // the operation returns a Result or a Status.
                return std::apply([&](auto&... v) { return c.answer((c.ops().*op)(std::move(v)...)); }, *values);
            }};
}

// A row the desktop answers itself from the call's context.
template <class... A, class... K>
Command row(std::string_view name, Reply (*fn)(const CommandContext&, A...), K... keys) {
    return {name, describe(keys...), CommandThread::worker, true, [fn, keys...](Call& c) -> Outcome {
                auto values = bind(c.a, keys...);
                if (!values) return std::unexpected(*c.a.error);
                return std::apply([&](auto&... v) { return fn(c.ctx, std::move(v)...); }, *values);
            }};
}

// A row served by the window on its own thread; it may answer later.
template <class... A, class... K>
Command window_row(std::string_view name, Outcome (*fn)(WindowPort&, const Answer&, A...), K... keys) {
    // needs_state is false here, so window rows also run before the state is published.
    return {name, describe(keys...), CommandThread::window, false, [fn, name, keys...](Call& c) -> Outcome {
                // Without a window in the context the command answers as if its name were unknown,
                // before its keys are looked at.
                if (!c.ctx.window) return std::unexpected("Command " + std::string(name) + " not found");
                auto values = bind(c.a, keys...);
                if (!values) return std::unexpected(*c.a.error);
                return std::apply([&](auto&... v) { return fn(*c.ctx.window, c.later, std::move(v)...); }, *values);
            }};
}

// For results whose error is already text; the overload below takes a Status, whose error must
// first be turned into text with display().
Reply done(const std::expected<void, std::string>& r) {
    if (!r) return std::unexpected(r.error());
    return Json(nullptr);
}
Reply done(const Status& s) {
    if (!s) return std::unexpected(s.error().display());
    return Json(nullptr);
}

// Builds the rows in the order the manifest lists them. The keys of a row are matched to the
// parameters by position, so two text keys in the wrong order, such as groupId and projectId,
// would still compile and swap the values.
std::vector<Command> make_table() {
    std::vector<Command> t;
    // Projects
    t.push_back(row("list_projects", &Ops::list_projects));
    t.push_back(row("add_project", &Ops::add_project, text("path")));
    t.push_back(row("remove_project", &Ops::remove_project, text("projectId")));
    t.push_back(row("touch_project", &Ops::touch_project, text("projectId")));
    t.push_back(row("set_project_autostart", &Ops::set_project_autostart, text("projectId"), boolean("enabled")));
    t.push_back(row("reveal_project", &Ops::reveal_project, text("projectId")));
    t.push_back(row("reveal_log", &Ops::reveal_log, text("projectId")));
    t.push_back(row("package_version", &Ops::package_version, text("projectId")));
    t.push_back(row("list_spring_profiles", &Ops::list_spring_profiles, text("projectId")));
    // Run configurations
    t.push_back(row("list_configs", &Ops::list_configs, text("projectId")));
    t.push_back(row("save_config", &Ops::save_config, config("config")));
    t.push_back(row("duplicate_config", &Ops::duplicate_config, text("configId")));
    t.push_back(row("delete_config", &Ops::delete_config, text("configId")));
    // Runs and logs
    t.push_back(row("start_project", &Ops::start, text("projectId"), opt_text("configId"), opt_text("springProfile")));
    t.push_back(
        row("restart_project", &Ops::restart, text("projectId"), opt_text("configId"), opt_text("springProfile")));
    t.push_back(row("stop_project", &Ops::stop, text("projectId")));
    t.push_back(row("forget_project", &Ops::forget, text("projectId")));
    // log_query() is one parameter of the operation but four keys of the page: after, limit, grep
    // and level, taken in that order after projectId.
    t.push_back(row("get_logs", &Ops::logs, text("projectId"), log_query()));
    // Package-script actions; the optional configuration comes before the script.
    t.push_back(row("exec_script", &Ops::exec_script, text("projectId"), opt_text("configId"), text("script"),
                    opt_text("version")));
    t.push_back(row("script_run", &Ops::script_run, text("projectId")));
    t.push_back(row("script_logs", &Ops::script_logs, text("projectId"), log_query()));
    t.push_back(row("cancel_script", &Ops::cancel_script, text("projectId")));
    // Groups
    t.push_back(row("list_groups", &Ops::list_groups));
    t.push_back(row("create_group", &Ops::create_group, text("name")));
    t.push_back(row("rename_group", &Ops::rename_group, text("groupId"), text("name")));
    t.push_back(row("delete_group", &Ops::delete_group, text("groupId")));
    t.push_back(row("add_group_member", &Ops::add_group_member, text("groupId"), text("projectId"),
                    opt_text("configId")));
    t.push_back(row("remove_group_member", &Ops::remove_group_member, text("groupId"), text("projectId")));
    t.push_back(row("reorder_group_members", &Ops::reorder_group_members, text("groupId"), list("projectIds")));
    t.push_back(row("set_group_member_config", &Ops::set_group_member_config, text("groupId"), text("projectId"),
                    opt_text("configId")));
    t.push_back(row("start_group", &Ops::start_group, text("groupId")));
    t.push_back(row("stop_group", &Ops::stop_group, text("groupId")));
    t.push_back(row("restart_group", &Ops::restart_group, text("groupId")));
    // Application
    t.push_back(row("server_port", +[](const CommandContext& c) -> Reply { return Json(c.state->server.port); }));
    t.push_back(row("login_autostart_result",
                    +[](const CommandContext& c) -> Reply { return login_autostart_result(*c.state); }));
    t.push_back(row(
                    "open_site",
                    +[](const CommandContext& c, std::string_view url) -> Reply {
                        return done(open_site(url, c.site));
                    },
                    text("url"))
                    .stateless());
    t.push_back(row(
                    "inspect_maven_home",
                    +[](const CommandContext&, std::string_view path) -> Reply {
                        return qm::to_json(quorvane_core::maven_home::inspect_maven_home(path));
                    },
                    text("path"))
                    .stateless());
    // Uses only the installer and the app handle from the context, so it can answer while the
    // state is still null; both pointers must be set.
    t.push_back(row("cli_install_status",
                    +[](const CommandContext& c) -> Reply {
                        return to_json(c.installer->status(installer_env(*c.app)));
                    })
                    .stateless());
    t.push_back(row("install_cli",
                    +[](const CommandContext& c) -> Reply {
                        auto r = c.installer->install(installer_env(*c.app));
                        if (!r) return std::unexpected(r.error());
                        return to_json(*r);
                    })
                    .stateless());
    t.push_back(window_row("begin_window_drag", +[](WindowPort& w, const Answer&) -> Outcome {
        w.begin_drag();
        return Json(nullptr);
    }));
    // Updater
    t.push_back(row("updater_status",
                    +[](const CommandContext& c) -> Reply { return c.state->updater->snapshot(c.app); }));
    t.push_back(row("check_for_updates",
                    +[](const CommandContext& c) -> Reply { return c.state->updater->check(c.app); }));
    // Answers null once the request has been handed over; the outcome of the check is not part of
    // this answer.
    t.push_back(row("request_focused_update_check", +[](const CommandContext& c) -> Reply {
        c.state->updater->request_focused(c.app);
        return Json(nullptr);
    }));
    t.push_back(row("download_update",
                    +[](const CommandContext& c) -> Reply { return c.state->updater->download(c.app); }));
    t.push_back(row("install_update",
                    +[](const CommandContext& c) -> Reply { return c.state->updater->install(c.app); }));
    // The window's own services
    t.push_back(window_row(
        "shell.dialog.open",
        +[](WindowPort& w, const Answer& later, std::string_view title, bool directory, bool multiple,
            std::optional<std::string_view> default_path, std::vector<FileFilter> filters) -> Outcome {
            // Title and default path arrive as views into the call's JSON, so the request gets its
            // own strings.
            OpenDialogRequest req{std::string(title), directory, multiple,
                                  default_path ? std::optional<std::string>(*default_path) : std::nullopt,
                                  std::move(filters)};
            // The callback captures later by copy, because the reference it came from may be gone
            // by the time the dialog closes. A dialog that yields no path answers null, not an
            // error.
            w.open_dialog(req, [later](std::optional<std::string> picked) {
                later(picked ? Json(std::move(*picked)) : Json(nullptr));
            });
            // Tells dispatch_async() not to answer now; returning a value here as well would make
            // the page's call be answered twice.
            return std::nullopt;
        },
        text("title"), boolean("directory"), boolean("multiple"), opt_text("defaultPath"), filters("filters")));
    t.push_back(window_row("shell.login_item.is_enabled", +[](WindowPort& w, const Answer&) -> Outcome {
        // The login item is fetched anew on each call, and failing to get it is reported before
        // anything is asked of it.
        auto item = w.login_item();
        if (!item) return std::unexpected(item.error().display());
        return Json(item->is_enabled());
    }));
    t.push_back(window_row("shell.login_item.enable", +[](WindowPort& w, const Answer&) -> Outcome {
        auto item = w.login_item();
        if (!item) return std::unexpected(item.error().display());
        return done(item->enable());
    }));
    t.push_back(window_row("shell.login_item.disable", +[](WindowPort& w, const Answer&) -> Outcome {
        auto item = w.login_item();
        if (!item) return std::unexpected(item.error().display());
        return done(item->disable());
    }));
    return t;
}

const std::vector<Command>& table() {
    // Built on first use and never changed afterwards. The index in find() keeps pointers to these
    // rows, so the vector must not grow or be reordered later.
    static const std::vector<Command> t = make_table();
    return t;
}

const Command* find(std::string_view name) {
    static const auto index = [] {
        std::map<std::string_view, const Command*, std::less<>> m;
        // emplace keeps the first row of a name, so a second row with the same name would be
        // listed in the manifest but never found here.
        for (const auto& c : table()) m.emplace(c.name, &c);
        return m;
    }();
    auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

// The answer now, or none when it comes later through `later`.
Outcome run(std::string_view name, const Json& args, const CommandContext& ctx, std::string* text, bool& wrote,
            const Answer& later) {
    const Command* cmd = find(name);
    if (!cmd) return std::unexpected("Command " + std::string(name) + " not found");
    // Checked before the arguments are read: with a null state, list_projects fails here even if
    // its arguments are wrong too, while open_site, being stateless, goes on.
    if (cmd->needs_state && !ctx.state) return std::unexpected(state_not_managed(name));
    // Absent or null arguments count as an empty object.
    static const Json empty = Json::object();
    Args a(name, args.is_null() ? empty : args);
    Call call{a, ctx, later, text};
    try {
        Outcome r = cmd->body(call);
        // Not reached when the body throws: wrote then stays false, and the failure returned below
        // takes the place of any text already appended.
        wrote = call.wrote;
        return r;
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    } catch (...) {
        return std::unexpected(std::string("internal error"));
    }
}

}  // namespace

bool is_command(std::string_view name) { return find(name) != nullptr; }

CommandThread command_thread(std::string_view name) {
    const Command* cmd = find(name);
    // An unknown name is sent to a worker, where run() answers that it is not found.
    return cmd ? cmd->thread : CommandThread::worker;
}

std::string state_not_managed(std::string_view name) {
    return "state not managed for command `" + std::string(name) + "`";
}

void dispatch_async(std::string_view name, const Json& args, const CommandContext& ctx, Answer answer) {
    bool wrote = false;
    Outcome r = run(name, args, ctx, nullptr, wrote, answer);
    // Answers only if the body gave a result; otherwise the body has kept a copy of the callback
    // and calls it itself.
    if (r) answer(*r);
}

Reply dispatch(std::string_view name, const Json& args, const CommandContext& ctx) {
    // Shared: an answer that comes later finds it still there.
    auto got = std::make_shared<std::optional<Reply>>();
    dispatch_async(name, args, ctx, [got](const Reply& r) { *got = r; });
    // Empty if the command has not answered by now, as with a dialog still open. The caller then
    // gets the failure below, and the late answer goes into the shared slot, where nobody reads
    // it.
    if (*got) return **got;
    return std::unexpected(std::string("internal error"));
}

std::string dispatch_envelope(std::string_view name, const Json& args, const CommandContext& ctx) {
    // The data goes straight after the envelope's head: no copy of a long
    // answer (800 log lines) is made to wrap it.
    std::string text(ok_envelope_head);
    bool wrote = false;
    // This form has no way to deliver a later answer, so the callback discards it and an empty
    // Outcome becomes an error envelope.
    static const Answer dropped = [](const Reply&) {};
    Outcome r = run(name, args, ctx, &text, wrote, dropped);
    if (!r) return error_envelope("internal error");
    // Failure is tested before the text is used, since the text already begins with the head of a
    // success envelope.
    if (!*r) return error_envelope(r->error());
    // Answers not written as text are wrapped here: a successful stop_project gives null data, as
    // do other operations that return a Status.
    if (!wrote) return ok_envelope(**r);
    // Closes the object opened by the envelope's head, after the record that answer() appended.
    text += '}';
    return text;
}

std::string command_manifest() {
    Json commands = Json::array();
    // Walks the table itself and not the index, which is sorted by name, so the manifest keeps the
    // order of the rows.
    for (const auto& c : table()) {
        Json keys = Json::array();
        for (const auto& k : c.keys)
            keys.push_back(Json{{"key", k.key}, {"kind", key_kind_name(k.kind)}, {"optional", k.optional}});
        // The open_site row, for example, becomes that name with one key: url, of kind text, not
        // optional.
        commands.push_back(Json{{"name", c.name}, {"keys", std::move(keys)}});
    }
    Json manifest = Json::object();
    manifest["commands"] = std::move(commands);
    // The indent of two and the final newline are part of the text: the manifest test compares the
    // committed file with it exactly, so a change here means rewriting that file.
    return manifest.dump(2) + "\n";
}

}  // namespace quorvane_desktop_lib
