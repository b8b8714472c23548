/*
 * Turns the params of a tools/call request into one desk operation and its answer. call_tool
 * checks the tool name and the arguments object, then run_tool reads the arguments, resolves names
 * to ids against lists fetched from the desk, and calls the operation. Success is wrapped by
 * tool_ok; a failure travels up as a Failure whose kind tells the caller whether to answer with a
 * protocol error or a tool result. Lists are not cached, so names are resolved afresh on each
 * call.
 */
#include "mcp_call.hpp"

#include <cmath>

#include "model/json.hpp"
#include "resolve.hpp"
#include "mcp_tools.hpp"

namespace quorvane::mcp {

namespace text = quorvane_core::text;
using quorvane_core::model::to_json;

namespace {

// A null pointer means the key is absent, while an explicit JSON null gives a pointer to that
// null; require_text depends on the difference. The pointer refers into args and must not outlive
// it.
const Json* member(const Json& args, std::string_view name) {
    auto it = args.find(name);
    return it == args.end() ? nullptr : &*it;
}

Failure not_a_string(std::string_view name) { return Failure::tool("参数 " + std::string(name) + " 必须是字符串"); }
Failure too_long(std::string_view name) { return Failure::tool("参数 " + std::string(name) + " 过长"); }

// Lifts a desk or resolution result into a tool outcome.
template <class T>
Outcome<T> lift(quorvane_core::Result<T> r) {
    if (!r) return std::unexpected(Failure::from(r.error()));
    return std::move(*r);
}

template <class T>
Outcome<Json> ok_of(quorvane_core::Result<T> r) {
    if (!r) return std::unexpected(Failure::from(r.error()));
    return tool_ok(to_json(*r));
}

// Being no template, this overload wins over the one above for an optional run. An empty optional
// is a success whose text is "null", not a failure.
Outcome<Json> ok_of(quorvane_core::Result<std::optional<model::ScriptRun>> r) {
    if (!r) return std::unexpected(Failure::from(r.error()));
    return tool_ok(*r ? to_json(**r) : Json(nullptr));
}

// The text is checked before the desk is asked, so a missing or blank project costs no desk call.
// A usable one costs one list_projects call, even when it is already an id.
Outcome<std::string> project_id(Operations& desk, const Json& args) {
    auto text = require_text(args, "project", "项目名称或 id");
    if (!text) return std::unexpected(text.error());
    auto p = find(desk, *text);
    if (!p) return std::unexpected(p.error());
    return std::move(p->id);
}

Outcome<std::string> group_id(Operations& desk, const Json& args) {
    auto text = require_text(args, "group", "分组名称或 id");
    if (!text) return std::unexpected(text.error());
    auto g = find_group(desk, *text);
    if (!g) return std::unexpected(g.error());
    return std::move(g->id);
}

// The tool steps of the catalogue. Each reads its arguments in order and stops
// at the first failure, so no operation reaches the desk after a bad argument.
Outcome<Json> run_tool(Operations& desk, std::string_view name, const Json& args) {
    if (name == "list_projects") return ok_of(desk.list_projects());
    if (name == "list_groups") return ok_of(desk.list_groups());

    // target runs before profile is read, so an unknown config is reported ahead of a profile of
    // the wrong type. In the calls below, *profile removes only the Outcome layer; the optional
    // inside may still be empty.
    if (name == "start_project" || name == "restart_project") {
        auto t = target(desk, args);
        if (!t) return std::unexpected(t.error());
        auto profile = optional_text(args, "profile");
        if (!profile) return std::unexpected(profile.error());
        if (name == "start_project") return ok_of(desk.start(t->project_id, t->config_id, *profile));
        return ok_of(desk.restart(t->project_id, t->config_id, *profile));
    }
    if (name == "exec_script") {
        auto t = target(desk, args);
        if (!t) return std::unexpected(t.error());
        auto script = require_text(args, "script", "package.json 里的脚本名");
        if (!script) return std::unexpected(script.error());
        auto version = optional_text(args, "version");
        if (!version) return std::unexpected(version.error());
        return ok_of(desk.exec_script(t->project_id, t->config_id, *script, *version));
    }

    // These tools carry `group` and no `project`, so they must be handled before the project
    // lookup further down.
    if (name == "start_group" || name == "stop_group" || name == "restart_group") {
        auto id = group_id(desk, args);
        if (!id) return std::unexpected(id.error());
        if (name == "start_group") return ok_of(desk.start_group(*id));
        if (name == "stop_group") return ok_of(desk.stop_group(*id));
        return ok_of(desk.restart_group(*id));
    }

    // The rest name one project, resolved before any later argument is read.
    auto id = project_id(desk, args);
    // A new tool without a `project` argument needs its branch above this point, or it fails here
    // asking for a project.
    if (!id) return std::unexpected(id.error());
    if (name == "get_project_status") return ok_of(desk.status(*id));
    if (name == "stop_project") return ok_of(desk.stop(*id));
    if (name == "cancel_script") return ok_of(desk.cancel_script(*id));
    if (name == "get_script_run") return ok_of(desk.script_run(*id));
    if (name == "get_project_logs" || name == "get_script_logs") {
        auto tail = tail_arg(args);
        if (!tail) return std::unexpected(tail.error());
        // From position 0: every call answers the latest lines up to the
        // count, not only those added since an earlier call.
        if (name == "get_script_logs") return ok_of(desk.script_logs(*id, {.after = 0, .limit = *tail}));
        return ok_of(desk.logs(*id, {.limit = *tail}));
    }
    if (name == "search_project_logs") {
        // The query is required and trimmed: " ERROR " searches for "ERROR", and a blank one is
        // refused instead of becoming a plain log read.
        auto query = require_text(args, "query", "搜索关键词");
        if (!query) return std::unexpected(query.error());
        auto tail = tail_arg(args);
        if (!tail) return std::unexpected(tail.error());
        return ok_of(desk.logs(*id, {.limit = *tail, .grep = *query}));
    }
    // Unreachable: the name was checked against the catalogue.
    return std::unexpected(Failure::rpc(-32602, "未知工具 " + std::string(name)));
}

}  // namespace

// A bad name gives an Rpc failure, but a bad `arguments` value already gives a Tool failure,
// because by then the tool is known. Params that are no object, including the null passed for a
// request without params, count as a missing name.
Outcome<Json> call_tool(Operations& desk, const Json& params) {
    const Json* name = params.is_object() ? member(params, "name") : nullptr;
    if (!name || !name->is_string()) return std::unexpected(Failure::rpc(-32602, "tools/call 缺少 name"));
    const auto& tool_name = name->get_ref<const std::string&>();
    if (!is_tool_name(tool_name)) return std::unexpected(Failure::rpc(-32602, "未知工具 " + tool_name));

    // Static because args may point at it until run_tool returns; a local inside the `if` would be
    // gone by then.
    static const Json no_args = Json::object();
    const Json* args = member(params, "arguments");
    if (!args || args->is_null()) args = &no_args;
    if (!args->is_object()) return std::unexpected(Failure::tool("arguments 必须是对象"));
    return run_tool(desk, tool_name, *args);
}

// An explicit null is a wrong type here, not a missing value; only an absent key or blank text
// gets the "missing" message. Length is counted after trimming and in characters, so 500 Chinese
// characters pass although they take 1500 bytes.
Outcome<std::string> require_text(const Json& args, std::string_view name, std::string_view hint) {
    const Json* v = member(args, name);
    auto missing = [&] { return Failure::tool("参数 " + std::string(name) + " 需要填写" + std::string(hint)); };
    if (!v) return std::unexpected(missing());
    if (!v->is_string()) return std::unexpected(not_a_string(name));
    auto t = text::trim(v->get_ref<const std::string&>());
    if (t.empty()) return std::unexpected(missing());
    if (text::char_count(t) > max_text_chars) return std::unexpected(too_long(name));
    return std::string(t);
}

// The outer layer reports a bad argument and the inner one says whether there was a value. Absent,
// null and blank all give an empty optional, so a client may send "" for a field it leaves unset.
Outcome<std::optional<std::string>> optional_text(const Json& args, std::string_view name) {
    const Json* v = member(args, name);
    if (!v || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) return std::unexpected(not_a_string(name));
    auto t = text::trim(v->get_ref<const std::string&>());
    if (t.empty()) return std::optional<std::string>{};
    if (text::char_count(t) > max_text_chars) return std::unexpected(too_long(name));
    return std::optional<std::string>(std::string(t));
}

Outcome<uint64_t> tail_arg(const Json& args) {
    constexpr uint64_t lo = 1, hi = 2000, fallback = 200;
    const Json* v = member(args, "tail");
    if (!v || v->is_null()) return fallback;
    auto bad = [] { return std::unexpected(Failure::tool("参数 tail 必须是 1 到 2000 的整数")); };
    if (v->is_number_unsigned()) {
        auto n = v->get<uint64_t>();
        if (n < lo || n > hi) return bad();
        return n;
    }
    // Also true for unsigned numbers, which the branch above has already taken. A parsed -5
    // arrives here, and the signed bounds keep the comparison from turning it into a huge unsigned
    // value.
    if (v->is_number_integer()) {
        auto n = v->get<int64_t>();
        if (n < static_cast<int64_t>(lo) || n > static_cast<int64_t>(hi)) return bad();
        return static_cast<uint64_t>(n);
    }
    if (v->is_number_float()) {
        // 50.0 and 5e1 are whole numbers written as floats; NaN fails every comparison.
        double d = v->get<double>();
        // The range is checked before the cast, since converting 1e300 to uint64_t would be
        // undefined. 2.5 is in range but differs from its truncation 2, so it is refused.
        if (!(d >= lo && d <= hi) || std::trunc(d) != d) return bad();
        return static_cast<uint64_t>(d);
    }
    // Strings, booleans, arrays and objects end here; "100" is not converted to a number.
    return bad();
}

Outcome<model::ProjectView> find(Operations& desk, std::string_view text) {
    auto list = desk.list_projects();
    if (!list) return std::unexpected(Failure::from(list.error()));
    return lift(resolve::project(*list, text));
}

Outcome<model::GroupView> find_group(Operations& desk, std::string_view text) {
    auto list = desk.list_groups();
    if (!list) return std::unexpected(Failure::from(list.error()));
    return lift(resolve::group(*list, text));
}

Outcome<Target> target(Operations& desk, const Json& args) {
    auto id = project_id(desk, args);
    if (!id) return std::unexpected(id.error());
    auto config = optional_text(args, "config");
    if (!config) return std::unexpected(config.error());
    // id is moved from here, so the steps below must use t.project_id.
    Target t{std::move(*id), std::nullopt};
    // Without a config no list is fetched and config_id stays empty, which leaves the choice to
    // the desk operation.
    if (*config) {
        auto list = desk.list_configs(t.project_id);
        if (!list) return std::unexpected(Failure::from(list.error()));
        auto cid = resolve::config_id(*list, **config);
        if (!cid) return std::unexpected(Failure::from(cid.error()));
        t.config_id = std::move(*cid);
    }
    return t;
}

Json tool_ok(const Json& result) {
    std::string body;
    try {
        body = text::dump_pretty(result);
    } catch (const std::exception&) {
        body = "{}";
    }
    Json item = Json::object();
    // Keys keep the order in which they are set, so moving these lines changes the reply text that
    // the tests compare exactly.
    item["type"] = "text";
    item["text"] = std::move(body);
    Json r = Json::object();
    r["content"] = Json::array({std::move(item)});
    r["isError"] = false;
    return r;
}

// The message goes in as plain text, whereas tool_ok puts serialized JSON into the same field.
Json tool_err(std::string_view message) {
    Json item = Json::object();
    item["type"] = "text";
    item["text"] = message;
    Json r = Json::object();
    r["content"] = Json::array({std::move(item)});
    r["isError"] = true;
    return r;
}

}  // namespace quorvane::mcp
