/*
 * Turns a run configuration into a program and its argument list for Maven, Gradle or a plain jar.
 * Each builder picks the program first, then adds options in the order the tool reads them, and
 * stops with an error at the first bad setting. Texts that become several arguments share one
 * splitter, so an unclosed quote fails the whole command. The Maven and Gradle builders also edit
 * the caller's environment list, which must already hold the entries they extend.
 */
#include "launch/commands.hpp"

#include <sys/stat.h>

#include "argsplit/argsplit.hpp"
#include "paths/files.hpp"
#include "paths/paths.hpp"
#include "platform/platform.hpp"
#include "text/text.hpp"

namespace quorvane_core::launch {


namespace {

// Splits first and appends only on success, so a text with an unclosed quote leaves args as it
// was. "-DskipTests -q" adds two arguments.
Status append_split(std::vector<std::string>& args, std::string_view line) {
    auto split = argsplit::split_args(line);
    if (!split) return fail(split.error());
    args.insert(args.end(), split->begin(), split->end());
    return {};
}

// An empty argument needs quotes too: bare, it would leave nothing between two blanks and be lost.
bool needs_gradle_quotes(std::string_view arg) {
    return arg.empty() || arg.find_first_of(" \t\n\r\f\v'\"") != std::string_view::npos;
}

}  // namespace

fs::path configured_path(const fs::path& working_dir, std::string_view text) {
    std::string_view t = text::trim(text);
    if (t.empty()) return working_dir;
    fs::path p{std::string(t)};
    return p.is_absolute() ? p : working_dir / p;
}

// Blank text would name the folder itself, so jar_command and working_dir deal with blank before
// they call this.
Result<fs::path> project_path(const fs::path& folder, std::string_view text) {
    fs::path p{std::string(text::trim(text))};
    return paths::ensure_inside(folder, p.is_absolute() ? p : folder / p);
}

Result<std::string> wrapper_or_tool(const fs::path& folder, std::string_view wrapper,
                                    std::string_view tool) {
    for (const auto& name : platform::script_candidates(wrapper)) {
        fs::path p = folder / name;
        // A folder or a missing file under this name does not count; the next candidate is tried.
        if (!paths::is_file(p)) continue;
        // A wrapper that cannot run is reported, never silently replaced by the tool.
        if (auto ok = platform::ensure_launchable(p); !ok) return fail(ok.error());
        return paths::path_text(p);
    }
    return std::string(tool);
}

std::optional<fs::path> find_maven_executable(const fs::path& maven_home) {
    for (const auto& name : platform::script_candidates("mvn")) {
        fs::path p = maven_home / "bin" / name;
        if (paths::is_file(p)) return p;
    }
    return std::nullopt;
}

fs::path expected_maven(const fs::path& maven_home) {
    auto names = platform::script_candidates("mvn");
    return maven_home / "bin" / (names.empty() ? std::string("mvn") : names.front());
}

fs::path expected_java(const fs::path& java_home) { return java_home / "bin" / "java"; }

std::string gradle_args_value(const std::vector<std::string>& args) {
    // Gradle splits --args at blanks and honours ' and " runs, without any
    // backslash escapes; so text goes inside "..." and a " itself inside '...'.
    std::string out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) out += ' ';
        std::string_view a = args[i];
        if (!needs_gradle_quotes(a)) {
            out += a;
            continue;
        }
        if (a.empty()) {
            out += "\"\"";
            continue;
        }
        // Cuts the argument at each double quote and writes the pieces with no blank between them,
        // so Gradle joins them again: say "hi" becomes the four runs "say ", '"', "hi" and '"'.
        std::size_t pos = 0;
        while (pos < a.size()) {
            if (a[pos] == '"') {
                out += "'\"'";
                ++pos;
                continue;
            }
            // a[pos] is not a quote here, so end lies past pos and the loop moves on.
            auto end = a.find('"', pos);
            if (end == std::string_view::npos) end = a.size();
            out += '"';
            out += a.substr(pos, end - pos);
            out += '"';
            pos = end;
        }
    }
    return out;
}

// On failure env may already hold a new MAVEN_HOME or PATH; plan_launch hands in its own copy and
// drops it with the error.
Result<Command> maven_command(const fs::path& folder, const model::RunConfig& cfg,
                              const fs::path& working_dir, EnvList& env,
                              std::string_view app_path) {
    Command cmd;
    if (!text::trim(cfg.maven_home).empty()) {
        fs::path home = configured_path(working_dir, cfg.maven_home);
        auto exe = find_maven_executable(home);
        if (!exe)
            return fail(Error::invalid("Maven 主目录无效，未找到 " + paths::path_text(expected_maven(home))));
        if (auto ok = platform::ensure_launchable(*exe); !ok) return fail(ok.error());
        upsert_env(env, "MAVEN_HOME", paths::path_text(home));
        // A PATH entry already in env wins over the application's, so a JDK folder put there by
        // plan_launch stays, behind Maven's: /m/bin:/jdk/bin:/usr/bin.
        std::string base = env_value(env, "PATH").value_or(std::string(app_path));
        auto path = platform::prepend_bin_to_path(home / "bin", base);
        if (!path) return fail(path.error());
        upsert_env(env, "PATH", std::move(*path));
        cmd.program = paths::path_text(*exe);
    } else {
        auto program = wrapper_or_tool(folder, "mvnw", "mvn");
        if (!program) return fail(program.error());
        cmd.program = std::move(*program);
    }

    auto& args = cmd.args;
    // A ticked override with a blank path is an error; without the flag the path field is not read
    // at all.
    if (cfg.user_settings_override) {
        std::string_view settings = text::trim(cfg.user_settings_file);
        if (settings.empty()) return fail(Error::invalid("已勾选覆盖用户设置文件，但没有填写路径"));
        fs::path p = configured_path(working_dir, settings);
        if (!paths::is_file(p)) return fail(Error::invalid("用户设置文件不存在: " + paths::path_text(p)));
        args.push_back("-s");
        args.push_back(paths::path_text(p));
    }
    if (cfg.local_repository_override) {
        std::string_view repo = text::trim(cfg.local_repository);
        if (repo.empty()) return fail(Error::invalid("已勾选覆盖本地仓库，但没有填写路径"));
        fs::path p = configured_path(working_dir, repo);
        // A repository that does not exist yet is Maven's to create.
        struct stat st {};
        // A failing stat passes, whatever its reason; st is read only after stat succeeded.
        if (::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            return fail(Error::invalid("本地仓库路径不是目录: " + paths::path_text(p)));
        args.push_back("-Dmaven.repo.local=" + paths::path_text(p));
    }
    args.push_back("spring-boot:run");
    if (auto v = text::trim(cfg.spring_profile); !v.empty())
        args.push_back("-Dspring-boot.run.profiles=" + std::string(v));
    // The JVM and program texts stay whole, inner blanks included, because each is the value of
    // one property; only build_args is split here.
    if (auto v = text::trim(cfg.jvm_args); !v.empty())
        args.push_back("-Dspring-boot.run.jvmArguments=" + std::string(v));
    if (auto v = text::trim(cfg.program_args); !v.empty())
        args.push_back("-Dspring-boot.run.arguments=" + std::string(v));
    if (auto ok = append_split(args, cfg.build_args); !ok) return fail(ok.error());
    return cmd;
}

Result<Command> gradle_command(const fs::path& folder, const model::RunConfig& cfg,
                               EnvList& env) {
    auto program = wrapper_or_tool(folder, "gradlew", "gradle");
    if (!program) return fail(program.error());
    Command cmd{std::move(*program), {"bootRun", "--no-daemon"}};

    // The application arguments are split and then quoted again, because --args takes them as one
    // value: --app.title="My App" --x becomes "--app.title=My App" --x.
    std::vector<std::string> app_args;
    if (auto v = text::trim(cfg.spring_profile); !v.empty())
        app_args.push_back("--spring.profiles.active=" + std::string(v));
    if (auto ok = append_split(app_args, cfg.program_args); !ok) return fail(ok.error());
    if (!app_args.empty()) cmd.args.push_back("--args=" + gradle_args_value(app_args));
    if (auto ok = append_split(cmd.args, cfg.build_args); !ok) return fail(ok.error());

    // JAVA_TOOL_OPTIONS is read by each JVM started with this environment, so Gradle's own JVM
    // gets these options too. The edit comes after the last check that can fail, so an error
    // leaves env untouched.
    if (auto jvm = text::trim(cfg.jvm_args); !jvm.empty()) {
        auto existing = env_value(env, "JAVA_TOOL_OPTIONS");
        // An existing value comes first, one blank before the new text; an existing empty value
        // adds no leading blank.
        std::string value = existing && !existing->empty() ? *existing + " " + std::string(jvm)
                                                           : std::string(jvm);
        upsert_env(env, "JAVA_TOOL_OPTIONS", std::move(value));
    }
    return cmd;
}

Result<Command> jar_command(const fs::path& folder, const model::RunConfig& cfg) {
    Command cmd;
    if (auto home = text::trim(cfg.java_home); !home.empty()) {
        // Unlike the Maven home, this path is not joined to the working directory.
        auto java = platform::java_in_home(fs::path(std::string(home)));
        if (!java)
            return fail(Error::invalid("JDK 路径无效，未找到 " +
                                       paths::path_text(expected_java(fs::path(std::string(home))))));
        cmd.program = paths::path_text(*java);
    } else {
        cmd.program = "java";
    }
    std::string_view jar_text = text::trim(cfg.jar_path);
    if (jar_text.empty()) return fail(Error::invalid("JAR 项目需要填写 JAR 路径"));
    auto jar = project_path(folder, jar_text);
    if (!jar) return fail(jar.error());

    // Order matters to java: its options go before -jar, and whatever follows the jar path reaches
    // the application.
    if (auto ok = append_split(cmd.args, cfg.jvm_args); !ok) return fail(ok.error());
    cmd.args.push_back("-jar");
    cmd.args.push_back(paths::path_text(*jar));
    if (auto v = text::trim(cfg.spring_profile); !v.empty())
        cmd.args.push_back("--spring.profiles.active=" + std::string(v));
    if (auto ok = append_split(cmd.args, cfg.program_args); !ok) return fail(ok.error());
    return cmd;
}

}  // namespace quorvane_core::launch
