#include "commands.hpp"

#include <map>

#include "bridge_protocol.hpp"
#include "login.hpp"
#include "maven_home/maven_home.hpp"
#include "model/json.hpp"
#include "open_site.hpp"

namespace quorvane_desktop_lib {

namespace {

namespace qm = quorvane_core::model;
using quorvane_core::Status;

// The page always names the line to read after (0: before the first line).
qm::LogQuery log_query(uint64_t after, uint64_t limit, OptText grep, OptText level) {
    auto own = [](OptText t) { return t ? std::optional<std::string>(*t) : std::nullopt; };
    return {after, limit, own(grep), own(level)};
}

// Takes the page's arguments in order; after the first that cannot be had,
// later ones are not looked at and `error` holds the shell's text for it.
class Args {
public:
    Args(std::string_view cmd, const Json& obj) : cmd_(cmd), obj_(obj.is_object() ? &obj : nullptr) {}

    std::string_view text(const char* key) {
        const Json* v = required(key, "a string");
        if (!v) return {};
        if (!v->is_string()) return refuse(key, qm::json_invalid_type(*v, "a string")), std::string_view();
        return v->get_ref<const std::string&>();
    }
    OptText opt_text(const char* key) {
        const Json* v = present(key);
        if (error || !v || v->is_null()) return std::nullopt;
        if (!v->is_string()) return refuse(key, qm::json_invalid_type(*v, "a string")), std::nullopt;
        return std::string_view(v->get_ref<const std::string&>());
    }
    uint64_t number(const char* key) {
        const Json* v = required(key, "u64");
        if (!v) return 0;
        if (!v->is_number_unsigned()) return refuse(key, qm::json_invalid_type(*v, "u64")), 0;
        return v->get<uint64_t>();
    }
    bool boolean(const char* key) {
        const Json* v = required(key, "a boolean");
        if (!v) return false;
        if (!v->is_boolean()) return refuse(key, qm::json_invalid_type(*v, "a boolean")), false;
        return v->get<bool>();
    }
    std::vector<std::string> texts(const char* key) {
        const Json* v = required(key, "a sequence");
        if (!v) return {};
        if (!v->is_array()) return refuse(key, qm::json_invalid_type(*v, "a sequence")), std::vector<std::string>{};
        std::vector<std::string> out;
        for (const auto& e : *v) {
            if (!e.is_string()) return refuse(key, qm::json_invalid_type(e, "a string")), std::vector<std::string>{};
            out.push_back(e.get<std::string>());
        }
        return out;
    }
    qm::RunConfig config(const char* key) {
        const Json* v = required(key, "struct RunConfig");
        if (!v) return {};
        auto cfg = qm::run_config_from_json(*v);
        if (!cfg) return refuse(key, cfg.error().message), qm::RunConfig{};
        return std::move(*cfg);
    }

    std::optional<std::string> error;

private:
    const Json* present(const char* key) {
        if (error || !obj_) return nullptr;
        auto it = obj_->find(key);
        return it == obj_->end() ? nullptr : &*it;
    }
    const Json* required(const char* key, std::string_view expected) {
        if (error) return nullptr;
        const Json* v = present(key);
        if (!v) {
            refuse(key, "command " + std::string(cmd_) + " missing required key " + key);
            return nullptr;
        }
        if (v->is_null()) {
            refuse(key, qm::json_invalid_type(*v, expected));
            return nullptr;
        }
        return v;
    }
    void refuse(const char* key, const std::string& inner) {
        if (!error) error = "invalid args `" + std::string(key) + "` for command `" + std::string(cmd_) + "`: " + inner;
    }

    std::string_view cmd_;
    const Json* obj_;
};

template <class T>
Json as_json(const T& v) { return qm::to_json(v); }
Json as_json(const std::vector<std::string>& v) { return Json(v); }
Json as_json(const std::optional<qm::ScriptRun>& v) { return v ? qm::to_json(*v) : Json(nullptr); }

struct Call {
    Args& a;
    const CommandContext& ctx;
    // When set, a record answer is written here as text instead of built as
    // a value (the page's answers are text anyway), and `wrote` tells so.
    std::string* text = nullptr;
    bool wrote = false;
    CommandOps& ops() const { return *ctx.state->engine; }

    template <class T>
    Reply answer(const quorvane_core::Result<T>& r) {
        if (!r) return std::unexpected(r.error().display());
        if (!text) return as_json(*r);
        qm::append_json(*text, *r);
        wrote = true;
        return Json(nullptr);
    }
    Reply answer(const Status& s) {
        if (!s) return std::unexpected(s.error().display());
        return Json(nullptr);
    }
};

using Body = Reply (*)(Call&);

// The body of each command. It takes its page keys in the listed order,
// returns the first argument failure, and otherwise calls the operation.
#define QV_ARGS_OK() \
    if (c.a.error) return std::unexpected(*c.a.error)

struct Entry {
    bool needs_state;
    Body body;
};

const std::map<std::string, Entry, std::less<>>& table() {
    static const std::map<std::string, Entry, std::less<>> t{
        // Projects
        {"list_projects", {true, [](Call& c) -> Reply { return c.answer(c.ops().list_projects()); }}},
        {"add_project", {true, [](Call& c) -> Reply {
             auto path = c.a.text("path");
             QV_ARGS_OK();
             return c.answer(c.ops().add_project(path));
         }}},
        {"remove_project", {true, [](Call& c) -> Reply {
             auto id = c.a.text("projectId");
             QV_ARGS_OK();
             return c.answer(c.ops().remove_project(id));
         }}},
        {"touch_project", {true, [](Call& c) -> Reply {
             auto id = c.a.text("projectId");
             QV_ARGS_OK();
             return c.answer(c.ops().touch_project(id));
         }}},
        {"set_project_autostart", {true, [](Call& c) -> Reply {
             auto id = c.a.text("projectId");
             auto enabled = c.a.boolean("enabled");
             QV_ARGS_OK();
             return c.answer(c.ops().set_project_autostart(id, enabled));
         }}},
        {"reveal_project", {true, [](Call& c) -> Reply {
             auto id = c.a.text("projectId");
             QV_ARGS_OK();
             return c.answer(c.ops().reveal_project(id));
         }}},
        {"reveal_log", {true, [](Call& c) -> Reply {
             auto id = c.a.text("projectId");
             QV_ARGS_OK();
             return c.answer(c.ops().reveal_log(id));
         }}},
        {"package_version", {true, [](Call& c) -> Reply {
             auto id = c.a.text("projectId");
             QV_ARGS_OK();
             return c.answer(c.ops().package_version(id));
         }}},
        {"list_spring_profiles", {true, [](Call& c) -> Reply {
             auto id = c.a.text("projectId");
             QV_ARGS_OK();
             return c.answer(c.ops().list_spring_profiles(id));
         }}},
        // Run configurations
        {"list_configs", {true, [](Call& c) -> Reply {
             auto id = c.a.text("projectId");
             QV_ARGS_OK();
             return c.answer(c.ops().list_configs(id));
         }}},
        {"save_config", {true, [](Call& c) -> Reply {
             auto cfg = c.a.config("config");
             QV_ARGS_OK();
             return c.answer(c.ops().save_config(std::move(cfg)));
         }}},
        {"duplicate_config", {true, [](Call& c) -> Reply {
             auto id = c.a.text("configId");
             QV_ARGS_OK();
             return c.answer(c.ops().duplicate_config(id));
         }}},
        {"delete_config", {true, [](Call& c) -> Reply {
             auto id = c.a.text("configId");
             QV_ARGS_OK();
             return c.answer(c.ops().delete_config(id));
         }}},
        // Runs and logs
        {"start_project", {true, [](Call& c) -> Reply {
             auto id = c.a.text("projectId");
             auto cfg = c.a.opt_text("configId");
             auto profile = c.a.opt_text("springProfile");
             QV_ARGS_OK();
             return c.answer(c.ops().start(id, cfg, profile));
         }}},
        {"restart_project", {true, [](Call& c) -> Reply {
             auto id = c.a.text("projectId");
             auto cfg = c.a.opt_text("configId");
             auto profile = c.a.opt_text("springProfile");
             QV_ARGS_OK();
             return c.answer(c.ops().restart(id, cfg, profile));
         }}},
        {"stop_project", {true, [](Call& c) -> Reply {
             auto id = c.a.text("projectId");
             QV_ARGS_OK();
             return c.answer(c.ops().stop(id));
         }}},
        {"forget_project", {true, [](Call& c) -> Reply {
             auto id = c.a.text("projectId");
             QV_ARGS_OK();
             return c.answer(c.ops().forget(id));
         }}},
        {"get_logs", {true, [](Call& c) -> Reply {
             auto id = c.a.text("projectId");
             auto after = c.a.number("after");
             auto limit = c.a.number("limit");
             auto grep = c.a.opt_text("grep");
             auto level = c.a.opt_text("level");
             QV_ARGS_OK();
             return c.answer(c.ops().logs(id, log_query(after, limit, grep, level)));
         }}},
        // Package-script actions
        {"exec_script", {true, [](Call& c) -> Reply {
             auto id = c.a.text("projectId");
             auto cfg = c.a.opt_text("configId");
             auto script = c.a.text("script");
             auto version = c.a.opt_text("version");
             QV_ARGS_OK();
             return c.answer(c.ops().exec_script(id, cfg, script, version));
         }}},
        {"script_run", {true, [](Call& c) -> Reply {
             auto id = c.a.text("projectId");
             QV_ARGS_OK();
             return c.answer(c.ops().script_run(id));
         }}},
        {"script_logs", {true, [](Call& c) -> Reply {
             auto id = c.a.text("projectId");
             auto after = c.a.number("after");
             auto limit = c.a.number("limit");
             auto grep = c.a.opt_text("grep");
             auto level = c.a.opt_text("level");
             QV_ARGS_OK();
             return c.answer(c.ops().script_logs(id, log_query(after, limit, grep, level)));
         }}},
        {"cancel_script", {true, [](Call& c) -> Reply {
             auto id = c.a.text("projectId");
             QV_ARGS_OK();
             return c.answer(c.ops().cancel_script(id));
         }}},
        // Groups
        {"list_groups", {true, [](Call& c) -> Reply { return c.answer(c.ops().list_groups()); }}},
        {"create_group", {true, [](Call& c) -> Reply {
             auto name = c.a.text("name");
             QV_ARGS_OK();
             return c.answer(c.ops().create_group(name));
         }}},
        {"rename_group", {true, [](Call& c) -> Reply {
             auto gid = c.a.text("groupId");
             auto name = c.a.text("name");
             QV_ARGS_OK();
             return c.answer(c.ops().rename_group(gid, name));
         }}},
        {"delete_group", {true, [](Call& c) -> Reply {
             auto gid = c.a.text("groupId");
             QV_ARGS_OK();
             return c.answer(c.ops().delete_group(gid));
         }}},
        {"add_group_member", {true, [](Call& c) -> Reply {
             auto gid = c.a.text("groupId");
             auto id = c.a.text("projectId");
             auto cfg = c.a.opt_text("configId");
             QV_ARGS_OK();
             return c.answer(c.ops().add_group_member(gid, id, cfg));
         }}},
        {"remove_group_member", {true, [](Call& c) -> Reply {
             auto gid = c.a.text("groupId");
             auto id = c.a.text("projectId");
             QV_ARGS_OK();
             return c.answer(c.ops().remove_group_member(gid, id));
         }}},
        {"reorder_group_members", {true, [](Call& c) -> Reply {
             auto gid = c.a.text("groupId");
             auto ids = c.a.texts("projectIds");
             QV_ARGS_OK();
             return c.answer(c.ops().reorder_group_members(gid, ids));
         }}},
        {"set_group_member_config", {true, [](Call& c) -> Reply {
             auto gid = c.a.text("groupId");
             auto id = c.a.text("projectId");
             auto cfg = c.a.opt_text("configId");
             QV_ARGS_OK();
             return c.answer(c.ops().set_group_member_config(gid, id, cfg));
         }}},
        {"start_group", {true, [](Call& c) -> Reply {
             auto gid = c.a.text("groupId");
             QV_ARGS_OK();
             return c.answer(c.ops().start_group(gid));
         }}},
        {"stop_group", {true, [](Call& c) -> Reply {
             auto gid = c.a.text("groupId");
             QV_ARGS_OK();
             return c.answer(c.ops().stop_group(gid));
         }}},
        {"restart_group", {true, [](Call& c) -> Reply {
             auto gid = c.a.text("groupId");
             QV_ARGS_OK();
             return c.answer(c.ops().restart_group(gid));
         }}},
        // Application
        {"server_port", {true, [](Call& c) -> Reply { return Json(c.ctx.state->server.port); }}},
        {"login_autostart_result", {true, [](Call& c) -> Reply { return login_autostart_result(*c.ctx.state); }}},
        {"open_site", {false, [](Call& c) -> Reply {
             auto url = c.a.text("url");
             QV_ARGS_OK();
             auto r = open_site(url, c.ctx.site);
             if (!r) return std::unexpected(r.error());
             return Json(nullptr);
         }}},
        {"inspect_maven_home", {false, [](Call& c) -> Reply {
             auto path = c.a.text("path");
             QV_ARGS_OK();
             return qm::to_json(quorvane_core::maven_home::inspect_maven_home(path));
         }}},
        {"cli_install_status", {false, [](Call& c) -> Reply {
             return to_json(c.ctx.installer->status(installer_env(*c.ctx.app)));
         }}},
        {"install_cli", {false, [](Call& c) -> Reply {
             auto r = c.ctx.installer->install(installer_env(*c.ctx.app));
             if (!r) return std::unexpected(r.error());
             return to_json(*r);
         }}},
        {"begin_window_drag", {false, [](Call& c) -> Reply {
             if (c.ctx.begin_window_drag) c.ctx.begin_window_drag();
             return Json(nullptr);
         }}},
        // Updater
        {"updater_status", {true, [](Call& c) -> Reply { return c.ctx.state->updater->snapshot(c.ctx.app); }}},
        {"check_for_updates", {true, [](Call& c) -> Reply { return c.ctx.state->updater->check(c.ctx.app); }}},
        {"request_focused_update_check", {true, [](Call& c) -> Reply {
             c.ctx.state->updater->request_focused(c.ctx.app);
             return Json(nullptr);
         }}},
        {"download_update", {true, [](Call& c) -> Reply { return c.ctx.state->updater->download(c.ctx.app); }}},
        {"install_update", {true, [](Call& c) -> Reply { return c.ctx.state->updater->install(c.ctx.app); }}},
    };
    return t;
}

#undef QV_ARGS_OK

}  // namespace

bool is_command(std::string_view name) { return table().contains(name); }

bool runs_on_window_thread(std::string_view name) { return name == "begin_window_drag"; }

std::string state_not_managed(std::string_view name) {
    return "state not managed for command `" + std::string(name) + "`";
}

namespace {

Reply run(std::string_view name, const Json& args, const CommandContext& ctx, std::string* text, bool& wrote) {
    auto it = table().find(name);
    if (it == table().end()) return std::unexpected("Command " + std::string(name) + " not found");
    if (it->second.needs_state && !ctx.state) return std::unexpected(state_not_managed(name));
    // Absent or null arguments count as an empty object.
    static const Json empty = Json::object();
    Args a(name, args.is_null() ? empty : args);
    Call call{a, ctx, text};
    try {
        Reply r = it->second.body(call);
        wrote = call.wrote;
        return r;
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    } catch (...) {
        return std::unexpected(std::string("internal error"));
    }
}

}  // namespace

Reply dispatch(std::string_view name, const Json& args, const CommandContext& ctx) {
    bool wrote = false;
    return run(name, args, ctx, nullptr, wrote);
}

std::string dispatch_envelope(std::string_view name, const Json& args, const CommandContext& ctx) {
    // The data goes straight after the envelope's head: no copy of a long
    // answer (800 log lines) is made to wrap it.
    std::string text(ok_envelope_head);
    bool wrote = false;
    Reply r = run(name, args, ctx, &text, wrote);
    if (!r) return error_envelope(r.error());
    if (!wrote) return ok_envelope(*r);
    text += '}';
    return text;
}

}  // namespace quorvane_desktop_lib
