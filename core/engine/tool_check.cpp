#include "engine/tool_check.hpp"

#include <cerrno>
#include <filesystem>

#include "platform/platform.hpp"
#include "platform/spawn.hpp"

namespace quorvane_core::engine {

namespace {

bool not_found(const Error& e) { return e.kind == ErrorKind::Io && e.os_error == ENOENT; }

enum class Outcome { Ok, NotFound, SpawnFailed, Failed };

// Runs the tool with null stdio (an undrained pipe could block it) and waits.
Outcome run_tool(std::string program, std::string arg, std::optional<std::string> path, Error& spawn_error) {
    platform::SpawnOptions opts;
    opts.program = std::move(program);
    opts.args = {std::move(arg)};
    if (path) opts.env.emplace_back("PATH", std::move(*path));
    auto child = platform::spawn(opts);
    if (!child) {
        spawn_error = child.error();
        return not_found(spawn_error) ? Outcome::NotFound : Outcome::SpawnFailed;
    }
    auto st = platform::wait_child(child->pid);
    return st && st->code == 0 ? Outcome::Ok : Outcome::Failed;
}

}  // namespace

Status check_java(const launch::LaunchPlan& plan, const std::optional<std::string>& app_path) {
    std::string java;
    if (platform::looks_like_java(plan.program)) {
        java = plan.program;
    } else if (auto home = launch::env_value(plan.env, "JAVA_HOME")) {
        auto found = platform::java_in_home(*home);
        if (!found) return fail(Error::invalid("JDK 路径无效: " + *home));
        java = found->string();
    } else {
        java = "java";
    }
    Error e;
    switch (run_tool(java, "-version", app_path, e)) {
    case Outcome::Ok: return {};
    case Outcome::NotFound:
        return fail(Error::invalid("未找到可用的 java。请安装 JDK，或在启动配置里填写 JDK 路径。"));
    case Outcome::SpawnFailed: return fail(Error::invalid("检查 JDK 失败: " + e.display()));
    case Outcome::Failed: return fail(Error::invalid("JDK 无法执行: " + java + " -version"));
    }
    return {};
}

Status ensure_tool(std::string_view program, std::string_view arg, const launch::EnvList& plan_env,
                   std::string_view not_found_text, const std::optional<std::string>& app_path) {
    std::optional<std::string> path = launch::env_value(plan_env, "PATH");
    if (!path) path = app_path;
    Error e;
    switch (run_tool(std::string(program), std::string(arg), path, e)) {
    case Outcome::Ok: return {};
    case Outcome::NotFound: return fail(Error::invalid(std::string(not_found_text)));
    case Outcome::SpawnFailed:
        return fail(Error::invalid("检查 " + std::string(program) + " 失败: " + e.display()));
    case Outcome::Failed: return fail(Error::invalid(std::string(program) + " 无法执行"));
    }
    return {};
}

Status ensure_node(const launch::LaunchPlan& plan, bool node_path_configured,
                   const std::optional<std::string>& app_path) {
    bool bun = std::filesystem::path(plan.program).filename() == "bun";
    if (node_path_configured || !bun) {
        auto ok = ensure_tool("node", "-v", plan.env,
                              "未找到可用的 node。请安装 Node.js，确认 nvm 或 fnm 中已有对应版本，或在启动配置里填写 Node 路径。",
                              app_path);
        if (!ok) return ok;
    }
    return ensure_tool(plan.program, "--version", plan.env,
                       "未找到 " + plan.program + "。请安装该包管理器，或确认它在 PATH 中。", app_path);
}

Error map_spawn_error(const Error& e, std::string_view program) {
    if (not_found(e))
        return Error::invalid("未找到启动程序 " + std::string(program) +
                              "。请安装对应构建工具，或在项目中加入可执行的 Wrapper。");
    return Error::invalid("启动失败: " + e.display());
}

}  // namespace quorvane_core::engine
