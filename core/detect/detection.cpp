/*
 * Decides how a project folder is built and started from the files lying directly in it.
 * detect_project tests for marker files in the order Maven, Gradle, Node, jar, fills in the
 * details of the first match and then asks launcher_name for the command. launcher_name can also
 * be called alone when the build type is already known. No result is cached here, so two calls can
 * differ when the folder changes between them.
 */
#include "detect/detection.hpp"

#include <algorithm>
#include <array>
#include <compare>
#include <sys/stat.h>

#include "paths/dir_entries.hpp"
#include "paths/files.hpp"
#include "detect/package_json.hpp"
#include "platform/platform.hpp"
#include "text/text.hpp"

namespace quorvane_core::detect {

namespace {

constexpr std::array<std::string_view, 4> gradle_names = {
    "build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts"};

// Counted in bytes. A mention cut by this boundary is not found, because the search sees just the
// kept part.
constexpr std::size_t spring_scan_limit = 1'000'000;

std::vector<fs::path> gradle_files(const fs::path& folder) {
    std::vector<fs::path> out;
    for (auto name : gradle_names)
        if (paths::is_file(folder / name)) out.push_back(folder / name);
    return out;
}

// Works on the raw file name. "App.JAR" passes because the extension test ignores ASCII case,
// "lib-sources.jar" is turned down by its suffix, and a directory named "dir.jar" fails the file
// test first.
bool is_jar_candidate(const fs::path& p) {
    if (!paths::is_file(p)) return false;
    const std::string name = p.filename().native();
    // A leading dot starts a hidden name, not an extension: ".jar" has none.
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string_view ext = std::string_view(name).substr(dot + 1);
    if (!text::is_valid_utf8(ext) || !text::ascii_iequals(ext, "jar")) return false;
    // A name with invalid UTF-8 is accepted on its extension; the suffix tests below apply to
    // valid names.
    if (!text::is_valid_utf8(name)) return true;
    std::string lower = text::ascii_lower(name);
    return !lower.ends_with("-sources.jar") && !lower.ends_with("-javadoc.jar");
}

std::vector<fs::path> jar_candidates(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& entry : paths::dir_entries(folder))
        if (is_jar_candidate(entry.path())) out.push_back(entry.path());
    // Directory order is not fixed, so sorting makes the result repeatable, and pick_jar relies on
    // it for equal times. Names compare by bytes: "Z.jar" comes before "a.jar".
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().native() < b.filename().native();
    });
    return out;
}

// A modification time; an unreadable one is older than every time.
struct TimeKey {
    bool known = false;
    long long sec = 0;
    long long nsec = 0;
    // The defaulted comparison goes through the fields in declaration order, so known must stay
    // first: {false, 0, 0} is below {true, -5, 0}.
    auto operator<=>(const TimeKey&) const = default;
};

TimeKey mtime_key(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return {};
    return {true, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// The newest jar; the later name wins ties.
fs::path pick_jar(const std::vector<fs::path>& sorted) {
    // The list must hold at least one path, since front() on an empty vector is undefined.
    // detect_project checks this before calling.
    std::size_t best = 0;
    TimeKey best_key = mtime_key(sorted.front());
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        TimeKey key = mtime_key(sorted[i]);
        // Using >= rather than > moves the choice along on a tie: with a.jar and b.jar both at
        // 1000, best goes from 0 to 1.
        if (key >= best_key) {
            best = i;
            best_key = key;
        }
    }
    return sorted[best];
}

}  // namespace

bool has_script(const fs::path& folder, std::string_view name) {
    for (const auto& c : platform::script_candidates(name))
        if (paths::is_file(folder / c)) return true;
    return false;
}

std::string script_label(const fs::path& folder, std::string_view wrapper,
                         std::string_view fallback) {
    // When several candidates exist, the platform's candidate order decides which name is
    // returned.
    for (const auto& c : platform::script_candidates(wrapper))
        if (paths::is_file(folder / c)) return c;
    return std::string(fallback);
}

bool file_contains_spring(const fs::path& file) {
    auto data = paths::read_regular(file, spring_scan_limit);
    if (!data) return false;
    // The needles are ASCII, so lower-casing bytes matches a lossy decode.
    std::string lower = text::ascii_lower(data->bytes);
    return lower.find("spring-boot") != std::string::npos ||
           lower.find("org.springframework.boot") != std::string::npos;
}

std::string package_manager(const fs::path& folder) {
    // An unreadable or invalid manifest becomes a null pointer, which leaves the decision to the
    // lock files.
    auto doc = read_package_json(folder);
    return package_manager_in(folder, doc ? &*doc : nullptr);
}

std::string package_manager_in(const fs::path& folder, const text::Json* manifest) {
    if (manifest && manifest->is_object()) {
        auto it = manifest->find("packageManager");
        if (it != manifest->end() && it->is_string()) {
            std::string_view value = it->get_ref<const std::string&>();
            // The version or hash is cut off before trimming, so " bun @1.1" becomes " bun " and
            // then "bun". Without a separator, npos is capped to the length and the whole value
            // stays.
            value = value.substr(0, std::min(value.find_first_of("@+"), value.size()));
            std::string_view name = text::trim(value);
            // The match is exact. "PNPM@9" and "deno@2" match nothing and fall through to the lock
            // files instead of failing.
            for (std::string_view known : {"pnpm", "yarn", "npm", "bun"})
                if (name == known) return std::string(known);
        }
    }
    // Table order is priority: a folder with both yarn.lock and pnpm-workspace.yaml gives pnpm.
    static constexpr std::pair<std::string_view, std::string_view> locks[] = {
        {"pnpm-lock.yaml", "pnpm"}, {"pnpm-workspace.yaml", "pnpm"}, {"yarn.lock", "yarn"},
        {"bun.lock", "bun"},        {"bun.lockb", "bun"}};
    for (const auto& [file, pm] : locks)
        if (paths::is_file(folder / file)) return std::string(pm);
    return "npm";
}

std::string launcher_name(const fs::path& folder, model::BuildType type) {
    switch (type) {
        case model::BuildType::Maven: return script_label(folder, "mvnw", "mvn");
        case model::BuildType::Gradle: return script_label(folder, "gradlew", "gradle");
        case model::BuildType::Jar: return "java";
        case model::BuildType::Node: return package_manager(folder);
    }
    return "java";
}

Result<ProjectDetection> detect_project(const fs::path& folder) {
    if (paths::is_file(folder)) return fail(Error::invalid("请选择项目目录，而不是单个文件"));
    const bool maven = paths::is_file(folder / "pom.xml");
    const bool gradle = std::ranges::any_of(gradle_names, [&](auto n) { return paths::is_file(folder / n); });
    const bool manifest = paths::is_file(folder / "package.json");
    const auto jars = jar_candidates(folder);

    ProjectDetection d;
    // With both kinds of build file present Maven wins, unless the folder has gradlew and lacks
    // mvnw. So pom.xml, build.gradle and gradlew give Gradle, and adding mvnw gives Maven again.
    if (maven && !(gradle && has_script(folder, "gradlew") && !has_script(folder, "mvnw"))) {
        d.build_type = model::BuildType::Maven;
        d.spring_boot = file_contains_spring(folder / "pom.xml");
    } else if (gradle) {
        d.build_type = model::BuildType::Gradle;
        d.spring_boot = std::ranges::any_of(gradle_files(folder), file_contains_spring);
    } else if (manifest) {
        d.build_type = model::BuildType::Node;
        auto scripts = package_script_bodies(folder);
        // A broken manifest fails the whole detection, even though launcher_name could still name
        // a package manager.
        if (!scripts) return fail(scripts.error());
        for (auto& s : *scripts) d.scripts.push_back(std::move(s.name));
    } else if (!jars.empty()) {
        d.build_type = model::BuildType::Jar;
        // Looks at the names of all candidates, not at their contents or at the chosen jar, so an
        // older spring-tools.jar sets the flag for a newer service.jar.
        d.spring_boot = std::ranges::any_of(jars, [](const fs::path& p) {
            const std::string name = p.filename().native();
            return text::is_valid_utf8(name) && text::ascii_lower(name).find("spring") != std::string::npos;
        });
        d.jar = pick_jar(jars);
    } else {
        return fail(Error::invalid(
            "未识别为 Maven、Gradle、Node 或 JAR 项目。目录中需要 pom.xml、Gradle 构建文件、package.json，或 JAR 包。"));
    }
    // Needs build_type, which each branch that reaches this point has set.
    d.launcher = launcher_name(folder, d.build_type);
    return d;
}

}  // namespace quorvane_core::detect
