/*
 * Fills blank Maven fields in run configurations from settings the IDE stores as XML. The
 * project's workspace is read first, then the per-version default files, newest first, and the
 * first text that yields a settings element supplies everything. The raw options are then turned
 * into absolute paths or empty strings, and copied into each configuration field by field. Sources
 * are not merged, and no state is kept between calls.
 */
#include "idea/maven_settings.hpp"

#include <algorithm>

#include "paths/dir_entries.hpp"
#include "paths/files.hpp"
#include "idea/idea.hpp"
#include "idea/ide_text.hpp"
#include "idea/xml.hpp"
#include "text/text.hpp"

namespace quorvane_core::idea {

namespace {

// A blank value does not claim its field, so localRepository given as "" and then as "/repo" ends
// up as "/repo".
void capture_maven_option(const Tag& tag, MavenRaw& raw) {
    const std::string* name = first_attr(tag.attributes, "name");
    const std::string* value = first_attr(tag.attributes, "value");
    if (name == nullptr || value == nullptr) return;
    std::string* field = nullptr;
    if (*name == "customMavenHome") field = &raw.custom_maven_home;
    else if (*name == "mavenHome") field = &raw.maven_home;
    else if (*name == "mavenHomeTypeForPersistence") field = &raw.maven_home_type;
    else if (*name == "userSettingsFile") field = &raw.user_settings_file;
    else if (*name == "localRepository") field = &raw.local_repository;
    if (field == nullptr) return;
    std::string_view v = text::trim(*value);
    if (!v.empty() && field->empty()) *field = std::string(v);
}

// Tells a location from a label: "~/tools/maven" passes, while "maven3" and "Bundled (Maven 3)" do
// not.
bool looks_like_path(std::string_view s) {
    return s.find('/') != std::string_view::npos || s.find('\\') != std::string_view::npos ||
           s.starts_with('~') || s.starts_with('$');
}

}  // namespace

std::optional<fs::path> jetbrains_root(const UserEnv& env) {
    // Tested before the home, so an absolute value is enough even when no home is known.
    if (env.xdg_config_home && fs::path(*env.xdg_config_home).is_absolute())
        return fs::path(*env.xdg_config_home) / "JetBrains";
    auto home = maven_settings_home(env);
    if (!home) return std::nullopt;
    return fs::path(*home) / ".config" / "JetBrains";
}

std::vector<fs::path> jetbrains_default_files(const UserEnv& env) {
    struct Candidate {
        fs::path file;
        std::optional<fs::file_time_type> mtime;
    };
    std::vector<Candidate> found;
    auto root = jetbrains_root(env);
    if (!root) return {};
    for (const auto& entry : paths::dir_entries(*root)) {
        std::string name = text::utf8_lossy(entry.path().filename().string());
        if (!name.starts_with("IntelliJIdea") && !name.starts_with("IdeaIC")) continue;
        fs::path file = entry.path() / "options" / "project.default.xml";
        if (!paths::is_file(file)) continue;
        // A failed time lookup does not drop the file; it stays a candidate without a time.
        std::error_code tec;
        auto t = fs::last_write_time(file, tec);
        found.push_back({file, tec ? std::nullopt : std::optional(t)});
    }
    // Files without a time go after those with one. Two such files compare as equal, which keeps
    // the ordering valid for the sort, and ties keep the directory's listing order.
    std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        if (!a.mtime || !b.mtime) return a.mtime.has_value() && !b.mtime.has_value();
        return *a.mtime > *b.mtime;
    });
    std::vector<fs::path> out;
    for (Candidate& c : found) out.push_back(std::move(c.file));
    return out;
}

// Depth is counted from the settings element, not from the document: 0 is outside it, 1 directly
// inside, 2 or more below a child. Only tags met at depth 1 can supply options.
std::optional<MavenRaw> parse_maven_general(std::string_view text) {
    MavenRaw raw;
    bool found = false;
    std::size_t depth = 0;
    TagReader reader(text);
    for (;;) {
        switch (reader.next()) {
            case XmlEvent::Start: {
                const Tag& tag = reader.tag();
                if (depth == 0) {
                    if (tag.name == "MavenGeneralSettings") {
                        depth = 1;
                        found = true;
                    }
                } else if (depth == 1) {
                    // An option written with content is captured from its start tag, then counts
                    // as a level so that its own children are ignored.
                    depth = 2;
                    if (tag.name == "option") capture_maven_option(tag, raw);
                } else {
                    ++depth;
                }
                break;
            }
            case XmlEvent::Empty: {
                const Tag& tag = reader.tag();
                // A self-closing settings element has no end event, so reading goes on and a later
                // element with content can still supply options.
                if (depth == 0 && tag.name == "MavenGeneralSettings") found = true;
                else if (depth == 1 && tag.name == "option") capture_maven_option(tag, raw);
                break;
            }
            case XmlEvent::End:
                // At depth 1 the end tag belongs to the settings element itself. Returning here
                // means that malformed text after it has no effect.
                if (depth == 1) return raw;
                if (depth >= 2) --depth;
                break;
            case XmlEvent::Eof:
                if (found) return raw;
                return std::nullopt;
            case XmlEvent::Error:
                // Options captured before the error are discarded, so the caller moves on to its
                // next source.
                return std::nullopt;
        }
    }
}

std::string expand_maven_path(std::string_view text_in, const fs::path& folder, const UserEnv& env) {
    std::string s(text::trim(text_in));
    if (s.empty()) return {};
    // Without a home these forms stay as they are, and the two checks at the end turn them into
    // "".
    if (auto home_raw = maven_settings_home(env)) {
        std::string home = text::utf8_lossy(*home_raw);
        replace_all(s, "$USER_HOME$", home);
        replace_all(s, "${USER_HOME}", home);
        replace_all(s, "${user.home}", home);
        if (s == "~") s = home;
        else if (s.starts_with("~/")) s = home + "/" + s.substr(2);
    }
    std::string project = paths::path_text(folder);
    replace_all(s, "$PROJECT_DIR$", project);
    replace_all(s, "${PROJECT_DIR}", project);
    // A remaining dollar sign counts as an unresolved variable, so "${env.M2}/repo" gives "" and
    // not a half-expanded path.
    if (s.find('$') != std::string::npos) return {};
    if (!fs::path(s).is_absolute()) return {};
    return s;
}

MavenIdeaSettings finalize_maven(const MavenRaw& raw, const fs::path& folder, const UserEnv& env) {
    std::string home;
    // The type is decided first: "WRAPPER" gives no home even when a custom one is stored. An
    // empty type is treated like custom.
    if (!raw.maven_home_type.empty() && !text::ascii_iequals(raw.maven_home_type, "custom")) {
        // A bundled or wrapper Maven: nothing to point at.
    } else if (!raw.custom_maven_home.empty()) {
        home = raw.custom_maven_home;
    } else if (looks_like_path(raw.maven_home)) {
        home = raw.maven_home;
    }
    MavenIdeaSettings s;
    s.maven_home = expand_maven_path(home, folder, env);
    s.user_settings_file = expand_maven_path(raw.user_settings_file, folder, env);
    s.local_repository = expand_maven_path(raw.local_repository, folder, env);
    // Taken from the expanded path, so a relative "repo" that expansion rejects sets no override.
    s.override_settings = !s.user_settings_file.empty();
    s.override_repository = !s.local_repository.empty();
    return s;
}

void apply_idea_maven_settings(const fs::path& folder, model::BuildType kind,
                               std::vector<model::RunConfig>& configs, const UserEnv& env) {
    if (kind != model::BuildType::Maven || configs.empty()) return;
    std::vector<fs::path> sources{folder / ".idea" / "workspace.xml"};
    for (fs::path& f : jetbrains_default_files(env)) sources.push_back(std::move(f));
    std::optional<MavenRaw> raw;
    for (const fs::path& source : sources) {
        auto text = read_text(source);
        if (!text) continue;
        raw = parse_maven_general(*text);
        if (raw) break;  // even an all-empty settings element ends the search
    }
    // With no source found the configurations stay untouched, blanks included.
    if (!raw) return;
    MavenIdeaSettings s = finalize_maven(*raw, folder, env);
    for (model::RunConfig& c : configs) {
        if (text::trim(c.maven_home).empty()) c.maven_home = s.maven_home;
        // The flag moves together with its path, so a configuration with its own file also keeps
        // its own flag.
        if (text::trim(c.user_settings_file).empty()) {
            c.user_settings_file = s.user_settings_file;
            c.user_settings_override = s.override_settings;
        }
        if (text::trim(c.local_repository).empty()) {
            c.local_repository = s.local_repository;
            c.local_repository_override = s.override_repository;
        }
    }
}

void apply_idea_maven_settings(const fs::path& folder, model::BuildType kind,
                               std::vector<model::RunConfig>& configs) {
    apply_idea_maven_settings(folder, kind, configs, UserEnv::from_process());
}

}  // namespace quorvane_core::idea
