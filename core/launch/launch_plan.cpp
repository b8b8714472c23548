/*
 * Checks a run configuration and turns it into one plan: program, arguments, environment, folder,
 * readiness rule and display text. plan_launch validates the texts, resolves the folder and the
 * readiness mode, then lets the builder for the build type supply the command and edit the
 * environment. plan_node_script takes a similar path for one named script. Both own their
 * environment list and move it into the plan after the builders are done. A finished plan can then
 * be asked which program file its child would run.
 */
#include "launch/launch_plan.hpp"

#include "argsplit/argsplit.hpp"
#include "paths/files.hpp"
#include "detect/spring_profiles.hpp"
#include "launch/commands.hpp"
#include "launch/node_command.hpp"
#include "model/rules.hpp"
#include "paths/paths.hpp"
#include "platform/platform.hpp"
#include "platform/spawn.hpp"
#include "text/text.hpp"

namespace quorvane_core::launch {

namespace {

// key must not be empty, as front() needs a character; validate_text tests that first. Explicit
// ASCII ranges keep the result independent of the locale: A_1 passes, 1A does not.
bool valid_env_key(std::string_view key) {
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!letter(key.front())) return false;
    for (char c : key.substr(1))
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

// Either way the result is canonical; a configured folder must also lie inside the project.
Result<fs::path> working_dir(const fs::path& folder, const model::RunConfig& cfg) {
    std::string_view wd = text::trim(cfg.working_directory);
    if (!wd.empty()) return project_path(folder, wd);
    return paths::canonicalize_existing(folder);
}

}  // namespace

Status validate_text(const model::RunConfig& cfg) {
    // The pairs hold references into cfg, so the texts are not copied.
    const std::pair<std::string_view, const std::string&> fields[] = {
        {"配置名称", cfg.name},
        {"JDK 路径", cfg.java_home},
        {"工作目录", cfg.working_directory},
        {"Spring Profile", cfg.spring_profile},
        {"JVM 参数", cfg.jvm_args},
        {"程序参数", cfg.program_args},
        {"构建参数", cfg.build_args},
        {"JAR 路径", cfg.jar_path},
        {"健康检查地址", cfg.ready_url},
        {"Maven 主目录", cfg.maven_home},
        {"用户设置文件", cfg.user_settings_file},
        {"本地仓库", cfg.local_repository},
        {"脚本", cfg.script},
        {"Node 路径", cfg.node_path},
    };
    for (const auto& [label, value] : fields)
        if (auto ok = model::reject_control_chars(label, value); !ok) return ok;
    if (text::trim(cfg.name).empty()) return fail(Error::invalid("配置名称不能为空"));
    for (const auto& var : cfg.env_vars) {
        if (auto ok = model::reject_control_chars("环境变量", var.key); !ok) return ok;
        if (auto ok = model::reject_control_chars("环境变量", var.value); !ok) return ok;
        // An empty key is let through and skips valid_env_key, which needs at least one character.
        if (!var.key.empty() && !valid_env_key(var.key))
            return fail(Error::invalid("环境变量名不合法: " + var.key));
    }
    return {};
}

Result<LaunchPlan> plan_launch(const fs::path& folder, model::BuildType type, bool spring_boot,
                               const model::RunConfig& cfg, EnvList env,
                               std::string_view app_path, const node_runtime::HostEnv& host) {
    if (auto ok = validate_text(cfg); !ok) return fail(ok.error());
    auto cwd = working_dir(folder, cfg);
    if (!cwd) return fail(cwd.error());
    // Parsed before the command is built, so a bad readiness setting is reported ahead of a bad
    // JDK, wrapper or jar.
    auto ready = model::ReadyMode::parse(cfg.ready_mode, cfg.ready_url, spring_boot);
    if (!ready) return fail(ready.error());

    LaunchPlan plan;
    plan.cwd = std::move(*cwd);
    plan.ready = std::move(*ready);
    if (type == model::BuildType::Node) {
        // Node runs take neither the JDK home nor the Spring profile.
        auto inv = node_invocation(folder, text::trim(cfg.script), cfg.program_args, cfg.node_path,
                                   env, app_path, host);
        if (!inv) return fail(inv.error());
        plan.program = std::move(inv->program);
        plan.args = std::move(inv->args);
        plan.node_note = std::move(inv->node_note);
    } else {
        if (auto home = text::trim(cfg.java_home); !home.empty()) {
            fs::path jdk{std::string(home)};
            if (!platform::java_in_home(jdk))
                return fail(Error::invalid("JDK 路径无效，未找到 " + paths::path_text(expected_java(jdk))));
            upsert_env(env, "JAVA_HOME", std::string(home));
            // The base is the application's PATH: the chosen JDK must come first
            // whatever PATH the configuration carries.
            auto path = platform::prepend_bin_to_path(jdk / "bin", app_path);
            if (!path) return fail(path.error());
            // Must be written before the builder runs, because maven_command extends this entry.
            upsert_env(env, "PATH", std::move(*path));
        }
        // Applies to Maven, Gradle and jar runs alike, beside the option each builder puts on the
        // command line.
        if (auto profile = text::trim(cfg.spring_profile); !profile.empty())
            upsert_env(env, "SPRING_PROFILES_ACTIVE", std::string(profile));
        // Uses plan.cwd because *cwd has been moved from. Node is handled above, so the last
        // branch treats whatever is neither Maven nor Gradle as a jar run.
        Result<Command> cmd = type == model::BuildType::Maven
                                  ? maven_command(folder, cfg, plan.cwd, env, app_path)
                              : type == model::BuildType::Gradle ? gradle_command(folder, cfg, env)
                                                                 : jar_command(folder, cfg);
        if (!cmd) return fail(cmd.error());
        plan.program = std::move(cmd->program);
        plan.args = std::move(cmd->args);
    }
    // Must follow the builders: maven_command and gradle_command change env through a reference.
    plan.env = std::move(env);
    plan.display = argsplit::display_command(plan.program, plan.args);
    return plan;
}

Result<LaunchPlan> plan_node_script(const fs::path& folder, const model::RunConfig& cfg,
                                    std::string_view script, EnvList env,
                                    std::string_view app_path,
                                    const node_runtime::HostEnv& host) {
    if (auto ok = validate_text(cfg); !ok) return fail(ok.error());
    std::string_view name = text::trim(script);
    // validate_text saw cfg.script, but not this separate script argument.
    if (auto ok = model::reject_control_chars("脚本", name); !ok) return fail(ok.error());
    if (name.empty()) return fail(Error::invalid("请指定 package.json 中的脚本"));
    if (text::char_count(name) > 200) return fail(Error::invalid("脚本名过长"));
    auto cwd = working_dir(folder, cfg);
    if (!cwd) return fail(cwd.error());
    // The program arguments of cfg are not passed on; its Node path and working folder are what
    // shape this run.
    auto inv = node_invocation(folder, name, "", cfg.node_path, env, app_path, host);
    if (!inv) return fail(inv.error());

    LaunchPlan plan;
    plan.program = std::move(inv->program);
    plan.args = std::move(inv->args);
    plan.env = std::move(env);
    plan.cwd = std::move(*cwd);
    plan.display = argsplit::display_command(plan.program, plan.args);
    // The readiness fields of cfg are not consulted: a script run gets the Process kind whatever
    // they say.
    plan.ready = model::ReadyMode{model::ReadyMode::Kind::Process, {}};
    plan.node_note = std::move(inv->node_note);
    return plan;
}

// Each failure returns before cfg is written. Blank text is no failure: it clears the profile.
Status override_spring_profile(model::RunConfig& cfg, std::string_view profile) {
    std::string_view p = text::trim(profile);
    if (auto ok = model::reject_control_chars("Spring Profile", p); !ok) return ok;
    if (text::char_count(p) > 200) return fail(Error::invalid("Spring Profile 过长"));
    if (p.empty()) {
        cfg.spring_profile.clear();
        return {};
    }
    if (!detect::is_spring_profile_list(p))
        return fail(Error::invalid(
            "Spring Profile 只能包含字母、数字、点、下划线和中划线，多个用逗号分隔"));
    std::string joined;
    std::size_t start = 0;
    // Rebuilds the list without blanks around the names. For "dev, test" the first pass takes dev
    // and sets start to 4; the second trims " test", finds no comma and ends, giving "dev,test".
    while (true) {
        auto comma = p.find(',', start);
        if (!joined.empty()) joined += ',';
        joined += text::trim(p.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // Written last, so profile may be a view of cfg.spring_profile itself.
    cfg.spring_profile = std::move(joined);
    return {};
}

std::string plan_child_path(const LaunchPlan& plan, std::string_view app_path) {
    // Entries are applied in order over the inherited environment, so the
    // last PATH entry is the one the child sees.
    for (auto it = plan.env.rbegin(); it != plan.env.rend(); ++it)
        if (it->first == "PATH") return it->second;
    return std::string(app_path);
}

Result<std::string> resolve_plan_program(const LaunchPlan& plan, std::string_view app_path) {
    // Hands over the child's PATH and folder rather than this process's, as a bare name like
    // gradle depends on them.
    return platform::resolve_program(plan.program, plan_child_path(plan, app_path), plan.cwd);
}

}  // namespace quorvane_core::launch
