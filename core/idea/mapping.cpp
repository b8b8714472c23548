/*
 * Maps one parsed IDE configuration element to an importable run configuration, or to nothing when
 * the element has no use in the project. map_config matches the element against a table of kinds,
 * checks that it starts Spring Boot where the kind calls for that, and checks it against the
 * project's build type. It then reads the options where that kind stores them, and passes folders
 * and Java homes through path expansion that yields empty text for what it can't accept.
 * Environment variables are collected next, and the active profile is completed last because it
 * reads the arguments and variables gathered before it.
 */
#include "idea/mapping.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "argsplit/argsplit.hpp"
#include "paths/files.hpp"
#include "idea/ide_text.hpp"
#include "paths/paths.hpp"
#include "text/text.hpp"

namespace quorvane_core::idea {

namespace {

using model::BuildType;

// The type and factory strings are compared exactly with the element's attributes; the label is
// the fallback when the element has no usable factory name.
struct KindRow {
    ConfigKind kind;
    std::string_view type;
    std::string_view factory;
    std::string_view label;
};

// Row order decides mixed elements, because the search in map_config stops at the first row whose
// type or factory matches. An element with type MavenRunConfiguration and factory Application
// therefore becomes an Application.
constexpr std::array<KindRow, 4> kind_rows{{
    {ConfigKind::SpringBoot, "SpringBootApplicationConfigurationType", "Spring Boot", "Spring Boot"},
    {ConfigKind::Application, "Application", "Application", "Application"},
    {ConfigKind::Maven, "MavenRunConfiguration", "Maven", "Maven"},
    {ConfigKind::Gradle, "GradleRunConfiguration", "Gradle", "Gradle"},
}};

bool contains(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}

bool has_module_variable(std::string_view s) {
    return contains(s, "$MODULE_DIR$") || contains(s, "$MODULE_WORKING_DIR$");
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Malformed escapes stay as they are: "%zz%2" comes back unchanged, while "%20" gives 2 * 16 + 0 =
// 32, a space. The decoded bytes need not form valid UTF-8, so expand_idea_path repairs the
// result.
std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits must exist before they are read. For "%20" at i = 0 the test is 2 < 3, while
        // a trailing "%2" fails it and is copied literally.
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hex_digit(s[i + 1]), lo = hex_digit(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// Maven and Gradle configurations need the matching build tool. The two kinds that launch a main
// class fit any project but a Node one.
bool kind_allowed(ConfigKind kind, BuildType project) {
    switch (kind) {
        case ConfigKind::SpringBoot:
        case ConfigKind::Application: return project != BuildType::Node;
        case ConfigKind::Maven: return project == BuildType::Maven;
        case ConfigKind::Gradle: return project == BuildType::Gradle;
    }
    return false;
}

// Takes a copy so the trimmed view has storage of its own. Quotes around the task are dropped, and
// the leading colon in the suffix test lets ":app:bootRun" match while "bootRunDev" does not.
bool is_boot_run_task(std::string task) {
    std::string_view t = text::trim(task);
    while (!t.empty() && t.front() == '"') t.remove_prefix(1);
    while (!t.empty() && t.back() == '"') t.remove_suffix(1);
    return t == "bootRun" || t.ends_with(":bootRun");
}

// Keys go into a child's environment: only plain variable names.
bool valid_env_key(std::string_view k) {
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (k.empty() || !letter(k.front())) return false;
    return std::all_of(k.begin() + 1, k.end(),
                       [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

// Matches by substring on the lowercased key, so "AWS_ACCESS_KEY_ID" counts as secret through
// "access_key".
bool secret_key(std::string_view key) {
    static constexpr std::array<std::string_view, 8> marks{
        "password", "passwd", "secret", "token", "credential", "private_key", "api_key", "access_key"};
    std::string lower = text::ascii_lower(key);
    return std::any_of(marks.begin(), marks.end(), [&](std::string_view m) { return contains(lower, m); });
}

// Gathers variables from several sources in call order. The first accepted value for a key wins,
// and taken holds exactly the keys already in vars between calls.
struct EnvCollector {
    std::vector<model::EnvVar> vars;
    std::set<std::string, std::less<>> taken;

    void push(const std::string* key, std::string_view value) {
        if (key == nullptr) return;
        std::string_view k = text::trim(*key);
        if (k.empty() || !valid_env_key(k)) return;
        if (taken.contains(k)) return;
        // The key is reserved before the value is examined, and the iterator is kept so the
        // reservation can be undone below. An empty value for a key that isn't secret does keep
        // the reservation and is stored.
        auto slot = taken.emplace(k).first;
        std::string v = one_line(value);
        bool secret = secret_key(k);
        if (secret && v.empty()) {
            // Leave the key free so that a later source may still supply it.
            taken.erase(slot);
            return;
        }
        vars.push_back(model::EnvVar{std::string(k), std::move(v), secret, false});
    }
};

// The last entry with this key among the map entries of `option`.
std::string last_entry(const Elem& e, std::string_view option, std::string_view key) {
    std::string value;
    for (const auto& [k, v] : map_entries(e, option))
        if (k == key) value = v;
    return value;
}

}  // namespace

// Accepts the short goal, the short goal with an execution id such as "spring-boot:run@dev", a
// prefixed short goal, and the full plugin coordinates without a version. Coordinates with a
// version between plugin and goal do not match.
bool is_spring_boot_run_goal(std::string_view goal) {
    return goal == "spring-boot:run" || goal.starts_with("spring-boot:run@") ||
           goal.ends_with(":spring-boot:run") || contains(goal, ":spring-boot-maven-plugin:run");
}

// Decoding comes before the variables are replaced, so a percent sign inside a real project or
// home path is not decoded by mistake.
std::string expand_idea_path(std::string_view text_in, const fs::path& folder,
                             const ModuleLoc* module, const UserEnv& env) {
    std::string s = text::utf8_lossy(percent_decode(text::trim(text_in)));
    if (s.starts_with("file://")) s.erase(0, 7);
    // A Windows file URL leaves a slash before the drive letter once the scheme is gone: "/C:/p"
    // becomes "C:/p".
    if (s.size() > 2 && s[0] == '/' && s[2] == ':') s.erase(0, 1);
    std::string project = paths::path_text(folder);
    replace_all(s, "$PROJECT_DIR$", project);
    replace_all(s, "$MODULE_WORKING_DIR$", module ? paths::path_text(module->root) : project);
    replace_all(s, "$MODULE_DIR$", module ? paths::path_text(module->dir) : project);
    if (contains(s, "$USER_HOME$")) replace_all(s, "$USER_HOME$", text::utf8_lossy(idea_user_home(env)));
    return s;
}

std::string normalize_workdir(std::string_view text_in, const fs::path& folder,
                              const ModuleLoc* module, const UserEnv& env) {
    std::string_view t = text::trim(text_in);
    if (t.empty()) return {};
    // Expansion would put the project folder in place of an unknown module, which would point at
    // the wrong folder, so the value is given up instead.
    if (module == nullptr && has_module_variable(t)) return {};
    std::string expanded = expand_idea_path(t, folder, module, env);
    // Any dollar sign left after expansion is taken as an unresolved variable.
    if (contains(expanded, "$")) return {};
    fs::path p(std::string(text::trim(expanded)));
    // Relative folders count from the project, not from the current directory of this process.
    if (p.is_relative()) p = folder / p;
    auto root = paths::canonicalize_existing(folder);
    if (!root) return {};
    // Run folders from IDE files must stay inside the project.
    auto inside = paths::ensure_inside(*root, p);
    if (!inside || !paths::is_dir(*inside) || *inside == *root) return {};
    return paths::path_text(*inside);
}

// Works without a module, so values with module variables are refused instead of being resolved to
// the project folder. Unlike normalize_workdir it checks neither existence nor location, since a
// JDK normally lives outside the project.
std::string absolute_path(std::string_view text_in, bool enabled, const fs::path& folder,
                          const UserEnv& env) {
    if (!enabled) return {};
    std::string_view t = text::trim(text_in);
    if (t.empty() || has_module_variable(t)) return {};
    std::string expanded = expand_idea_path(t, folder, nullptr, env);
    if (contains(expanded, "$")) return {};
    std::string result(text::trim(expanded));
    if (!fs::path(result).is_absolute()) return {};
    return result;
}

// The alternative JRE path comes first. If it is disabled or unusable, jreName is tried, which has
// no enabling switch; a name such as "17" is not absolute and so gives empty text.
std::string configured_java_home(const Elem& e, const fs::path& folder, const UserEnv& env) {
    bool enabled = reads_true(direct_option(e, "ALTERNATIVE_JRE_PATH_ENABLED").value_or(""));
    std::string a = absolute_path(direct_option(e, "ALTERNATIVE_JRE_PATH").value_or(""), enabled,
                                  folder, env);
    if (!a.empty()) return a;
    if (auto jre = deep_option(e, "jreName")) return absolute_path(*jre, true, folder, env);
    return {};
}

// Source order is priority order, because the collector keeps the first accepted value: envs
// elements first, then the three option maps in the order listed.
std::vector<model::EnvVar> collect_env(const Elem& e) {
    EnvCollector env;
    for (const Elem* envs : elements_named(e, "envs")) {
        for (const Elem& c : envs->children) {
            if (c.name != "env") continue;
            const std::string* value = attr(c, "value");
            env.push(attr(c, "name"), value ? std::string_view(*value) : std::string_view());
        }
    }
    for (std::string_view option : {"ENV_VARIABLES", "env", "environmentProperties"})
        for (const auto& [k, v] : map_entries(e, option)) env.push(&k, v);
    // The explicit move is needed because returning a member of a local object would otherwise
    // copy the vector.
    return std::move(env.vars);
}

// Splitting first keeps a quoted argument with blanks in one piece. Blank values are passed over,
// so the first match with text wins; arguments that can't be split give nothing.
std::optional<std::string> profile_in(std::string_view args, std::string_view prefix) {
    auto split = argsplit::split_args(args);
    if (!split) return std::nullopt;
    for (const std::string& a : *split) {
        if (!a.starts_with(prefix)) continue;
        std::string_view rest = text::trim(std::string_view(a).substr(prefix.size()));
        if (!rest.empty()) return std::string(rest);
    }
    return std::nullopt;
}

// Each lookup scans its whole argument string before the next begins, so the priority of the
// sources outweighs the position of an argument. An existing profile is left untouched,
// surrounding blanks included.
void fill_profile(model::RunConfig& cfg) {
    if (!text::trim(cfg.spring_profile).empty()) return;
    if (auto p = profile_in(cfg.jvm_args, "-Dspring.profiles.active=")) { cfg.spring_profile = *p; return; }
    if (auto p = profile_in(cfg.jvm_args, "-Dspring-boot.run.profiles=")) { cfg.spring_profile = *p; return; }
    if (auto p = profile_in(cfg.program_args, "--spring.profiles.active=")) { cfg.spring_profile = *p; return; }
    for (const model::EnvVar& v : cfg.env_vars) {
        if (v.key == "SPRING_PROFILES_ACTIVE") {
            cfg.spring_profile = v.value;
            return;
        }
    }
}

// An item may hold several words, since cmdOptions is added whole. map_config joins the items with
// spaces, which is why profiles, modules and the pom name are dropped if they contain whitespace.
std::vector<std::string> maven_build_args(const Elem& e) {
    std::vector<std::string> items;
    std::string cmd = one_line(deep_option(e, "cmdOptions").value_or(""));
    if (!cmd.empty()) items.push_back(std::move(cmd));
    if (reads_true(deep_option(e, "skipTests").value_or(""))) items.emplace_back("-DskipTests");
    for (const std::string& raw : option_values(e, "profiles")) {
        std::string p = one_line(raw);
        if (p.empty() || has_whitespace(p)) continue;
        std::string item = "-P" + p;
        // Compares whole words inside the earlier items: with "-U -Pprod" from cmdOptions, profile
        // prod adds nothing, and a repeated dev adds "-Pdev" once.
        bool present = std::any_of(items.begin(), items.end(), [&](const std::string& it) {
            auto tokens = split_whitespace(it);
            return std::find(tokens.begin(), tokens.end(), item) != tokens.end();
        });
        if (!present) items.push_back(std::move(item));
    }
    std::string modules;
    for (const std::string& raw : option_values(e, "projectsCmdOptionValues")) {
        std::string m = one_line(raw);
        if (m.empty() || has_whitespace(m)) continue;
        if (!modules.empty()) modules += ',';
        modules += m;
    }
    if (!modules.empty()) items.push_back("-pl " + modules);
    std::string pom = one_line(deep_option(e, "pomFileName").value_or(""));
    if (!pom.empty() && pom != "pom.xml" && !has_whitespace(pom)) items.push_back("-f " + pom);
    for (const std::string& raw : option_values(e, "goals")) {
        std::string g = one_line(raw);
        // The run goal is left out and the other goals, such as clean, keep their order.
        if (!g.empty() && !is_spring_boot_run_goal(text::trim(raw))) items.push_back(std::move(g));
    }
    return items;
}

std::optional<Imported> map_config(const Elem& e, const fs::path& folder, model::BuildType project,
                                   const ModuleMap& modules, const UserEnv& env) {
    if (e.attributes.empty()) return std::nullopt;
    const std::string* type = attr(e, "type");
    const std::string* factory = attr(e, "factoryName");
    const KindRow* row = nullptr;
    for (const KindRow& r : kind_rows) {
        // Attributes are compared untrimmed, so a factory name with blanks around it can't select
        // a row, although its trimmed form may still serve as the label.
        if ((type && *type == r.type) || (factory && *factory == r.factory)) {
            row = &r;
            break;
        }
    }
    if (row == nullptr) return std::nullopt;
    if (row->kind == ConfigKind::Maven) {
        auto goals = option_values(e, "goals");
        if (std::none_of(goals.begin(), goals.end(),
                         [](const std::string& g) { return is_spring_boot_run_goal(text::trim(g)); }))
            return std::nullopt;
    } else if (row->kind == ConfigKind::Gradle) {
        auto tasks = option_values(e, "taskNames");
        if (std::none_of(tasks.begin(), tasks.end(), is_boot_run_task)) return std::nullopt;
    }
    // A kind the project can't run ends the import; no later row is tried.
    if (!kind_allowed(row->kind, project)) return std::nullopt;

    const std::string* raw_name = attr(e, "name");
    if (raw_name == nullptr) return std::nullopt;
    std::string name = one_line(*raw_name);
    if (name.empty()) return std::nullopt;

    // The first module child decides, even if it is unnamed or unknown. The pointer refers into
    // the caller's map and is used during this call alone.
    const ModuleLoc* module = nullptr;
    for (const Elem& c : e.children) {
        if (c.name != "module") continue;
        if (const std::string* m = attr(c, "name")) {
            auto it = modules.find(std::string(text::trim(*m)));
            if (it != modules.end()) module = &it->second;
        }
        break;
    }

    Imported out;
    model::RunConfig& cfg = out.config;
    cfg.name = std::move(name);
    cfg.ready_mode = model::RunConfig{}.ready_mode;
    switch (row->kind) {
        case ConfigKind::SpringBoot:
        case ConfigKind::Application:
            cfg.spring_profile = one_line(direct_option(e, "ACTIVE_PROFILES").value_or(""));
            cfg.jvm_args = one_line(direct_option(e, "VM_PARAMETERS").value_or(""));
            cfg.program_args = one_line(direct_option(e, "PROGRAM_PARAMETERS").value_or(""));
            cfg.working_directory = normalize_workdir(
                direct_option(e, "WORKING_DIRECTORY").value_or(""), folder, module, env);
            break;
        case ConfigKind::Gradle:
            cfg.jvm_args = one_line(deep_option(e, "vmOptions").value_or(""));
            cfg.build_args = one_line(deep_option(e, "scriptParameters").value_or(""));
            cfg.working_directory = normalize_workdir(
                deep_option(e, "externalProjectPath").value_or(""), folder, module, env);
            break;
        case ConfigKind::Maven: {
            cfg.spring_profile = one_line(last_entry(e, "mavenProperties", "spring-boot.run.profiles"));
            cfg.jvm_args = one_line(last_entry(e, "mavenProperties", "spring-boot.run.jvmArguments"));
            cfg.program_args = one_line(last_entry(e, "mavenProperties", "spring-boot.run.arguments"));
            auto args = maven_build_args(e);
            for (std::size_t i = 0; i < args.size(); ++i) {
                if (i > 0) cfg.build_args += ' ';
                cfg.build_args += args[i];
            }
            std::optional<std::string> dir = deep_option(e, "workingDirPath");
            // The fallback applies when workingDirPath has no value at all. An empty value counts
            // as present and gives an empty folder.
            if (!dir) dir = direct_option(e, "WORKING_DIRECTORY");
            cfg.working_directory = normalize_workdir(dir.value_or(""), folder, module, env);
            break;
        }
    }
    cfg.java_home = configured_java_home(e, folder, env);
    cfg.env_vars = collect_env(e);
    // Must follow the arguments and variables above, which it searches. A profile already set by
    // the switch is kept.
    fill_profile(cfg);

    std::string_view label = factory ? text::trim(*factory) : std::string_view();
    out.label = std::string(label.empty() ? row->label : label);
    const std::string* selected = attr(e, "selected");
    out.selected = selected != nullptr && reads_true(*selected);
    out.kind = row->kind;
    return out;
}

}  // namespace quorvane_core::idea
