/*
 * Builds the tool definitions as JSON from two constant tables, one with the wording of each
 * argument and one with the tools and the arguments they take. tool_defs walks the tool table,
 * schema turns the argument names into properties, and tool wraps the result with name and
 * description. is_tool_name scans the same tool table, so the offered list and the name check
 * cannot drift apart.
 */
#include "mcp_tools.hpp"

#include <array>
#include <utility>

namespace quorvane::mcp {

namespace {

struct ArgDoc {
    std::string_view name;
    std::string_view description;
};

// One description per argument name, shared by every tool that takes it.
constexpr std::array<ArgDoc, 8> arg_docs{{
    {"project", "项目名称或 id。名称重复时必须用 id。"},
    {"group", "分组名称或 id。名称重复时必须用 id。"},
    {"config", "启动配置的名称或 id。省略时使用默认配置。"},
    {"profile", "本次启动使用的 Spring Profile，例如 local。省略时使用启动配置里保存的 Profile。"},
    {"query", "要检索的关键词。"},
    {"script", "package.json scripts 里的脚本名，例如 build。"},
    {"version", "打包命令执行前写入的版本，例如 1.2.3。只对打包命令有效。"},
    {"tail", "返回的最近行数，默认 200。"},
}};

std::string_view arg_description(std::string_view name) {
    for (const auto& d : arg_docs)
        if (d.name == name) return d.description;
    // An argument missing from the table gets an empty description and no error, so a new argument
    // name needs a row above.
    return {};
}

Json property(std::string_view name) {
    Json p = Json::object();
    // `tail` is the one argument that is not a string; another numeric argument would need its own
    // branch.
    if (name == "tail") {
        p["type"] = "integer";
        p["minimum"] = 1;
        p["maximum"] = 2000;
    } else {
        p["type"] = "string";
    }
    p["description"] = arg_description(name);
    return p;
}

// The order of names within each list becomes the order of the schema's properties.
struct ToolDoc {
    std::string_view name;
    std::vector<std::string_view> required;
    std::vector<std::string_view> optional;
    std::string_view description;
};

// Built once, on the first call, and kept until the program ends, so the returned reference stays
// valid. The order of the rows is the order tool_defs returns, and the tests index into it.
const std::vector<ToolDoc>& catalogue() {
    static const std::vector<ToolDoc> docs{
        {"list_projects", {}, {}, "列出已经添加到 Quorvane 的本地项目，以及每个项目当前的运行状态。"},
        {"get_project_status", {"project"}, {}, "查询一个项目的运行状态、进程号、启动时间和错误摘要。"},
        {"start_project", {"project"}, {"config", "profile"},
         "启动一个已经添加的项目。未填写配置时使用该项目的默认启动配置。profile 指定本次启动的 Spring "
         "Profile，例如 local；省略时使用启动配置里保存的 Profile。同一项目已在运行时会拒绝再次启动。"},
        {"stop_project", {"project"}, {}, "停止该项目这一次由 Quorvane 拉起的进程。"},
        {"restart_project", {"project"}, {"config", "profile"},
         "停止项目后按启动配置重新启动。未填写配置时使用默认启动配置。profile 指定本次启动的 Spring "
         "Profile；省略时使用启动配置里保存的 Profile。"},
        {"list_groups", {}, {}, "列出分组，以及每个分组里的项目和分组启动时使用的配置。"},
        {"start_group", {"group"}, {},
         "按成员顺序启动一个分组里尚未运行的项目。已在运行的会跳过。某个项目失败不会停掉已经启动的其他项目。"
         "绑定的配置被删除时改用该项目的默认配置。"},
        {"stop_group", {"group"}, {}, "按相反顺序停止一个分组里正在运行的项目。未在运行的会跳过。状态未知的项目不会被结束。"},
        {"restart_group", {"group"}, {}, "先停止再启动一个分组里的项目。无法停止的成员不会被重新启动。"},
        {"get_project_logs", {"project"}, {"tail"}, "读取一个项目最近的运行日志。"},
        {"search_project_logs", {"project", "query"}, {"tail"}, "在一个项目最近的运行日志里按关键词检索，不区分大小写。"},
        {"exec_script", {"project", "script"}, {"config", "version"},
         "执行 Node 项目 package.json 里的一次性脚本，例如 build。不改变项目的运行状态，开发服务可以继续跑。"
         "使用 config 对应启动配置里的 Node 路径和环境变量，不使用程序参数。同一项目同时只能执行一个脚本。"
         "打包命令可以传 version，执行前写入 package.json，以及项目里的 Tauri、Cargo 版本号；版本不变时不改文件。"
         "其他脚本不要传 version。命令立即返回，再用 get_script_run 和 get_script_logs 查看结果。"},
        {"cancel_script", {"project"}, {}, "取消该 Node 项目正在执行的一次性脚本。不会停止开发服务。"},
        {"get_script_run", {"project"}, {}, "查询 Node 项目一次性脚本的执行状态。没有执行过时结果为空。"},
        {"get_script_logs", {"project"}, {"tail"}, "读取 Node 项目一次性脚本的输出。这不是项目的运行日志。"},
    };
    return docs;
}

}  // namespace

Json schema(const std::vector<std::string_view>& required, const std::vector<std::string_view>& optional) {
    // Starting from an explicit object, and an explicit array below, keeps both keys well formed
    // for a tool without arguments: list_projects gets "properties":{} and "required":[].
    Json properties = Json::object();
    for (auto name : required) properties[std::string(name)] = property(name);
    for (auto name : optional) properties[std::string(name)] = property(name);
    Json req = Json::array();
    for (auto name : required) req.push_back(name);
    Json s = Json::object();
    s["type"] = "object";
    s["properties"] = std::move(properties);
    s["required"] = std::move(req);
    // In JSON Schema this rules out names not listed in `properties`, so a misspelt optional
    // argument does not match the schema.
    s["additionalProperties"] = false;
    return s;
}

Json tool(std::string_view name, std::string_view description, Json input_schema) {
    Json t = Json::object();
    t["name"] = name;
    t["description"] = description;
    t["inputSchema"] = std::move(input_schema);
    return t;
}

Json tool_defs() {
    Json tools = Json::array();
    // Each definition is built anew, so a caller may modify its array without affecting later
    // calls.
    for (const auto& d : catalogue()) tools.push_back(tool(d.name, d.description, schema(d.required, d.optional)));
    return tools;
}

bool is_tool_name(std::string_view name) {
    // Compares whole strings, case included, in a linear scan, which is enough for a table this
    // short.
    for (const auto& d : catalogue())
        if (d.name == name) return true;
    return false;
}

}  // namespace quorvane::mcp
