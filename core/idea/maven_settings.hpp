#pragma once
// The IDE's Maven settings (Maven home, user settings file, local
// repository), kept outside the run configurations; see idea.hpp for the
// entry point.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "idea/user_env.hpp"

namespace quorvane_core::idea {

namespace fs = std::filesystem;

// The options of one MavenGeneralSettings element, trimmed; the first
// non-empty value of each option wins.
struct MavenRaw {
    std::string custom_maven_home;
    std::string maven_home;
    std::string maven_home_type;
    std::string user_settings_file;
    std::string local_repository;
    bool operator==(const MavenRaw&) const = default;
};

// What is applied: absolute paths or "".
struct MavenIdeaSettings {
    std::string maven_home;
    std::string user_settings_file;
    std::string local_repository;
    bool override_settings = false;
    bool override_repository = false;
    bool operator==(const MavenIdeaSettings&) const = default;
};

// Where JetBrains IDEs keep their per-version options folders:
// $XDG_CONFIG_HOME/JetBrains when that is absolute, else
// <home>/.config/JetBrains; nullopt without a home.
std::optional<fs::path> jetbrains_root(const UserEnv& env);
// {IntelliJIdea*,IdeaIC*}/options/project.default.xml below the root,
// regular files only, the most recently modified first.
std::vector<fs::path> jetbrains_default_files(const UserEnv& env);

// The first MavenGeneralSettings element (its direct `option` children);
// nullopt when there is none or the reader fails. A text that ends inside
// the element gives the options read until then.
std::optional<MavenRaw> parse_maven_general(std::string_view text);
MavenIdeaSettings finalize_maven(const MavenRaw& raw, const fs::path& folder, const UserEnv& env);
// Home and project variables expanded; an absolute path or "".
std::string expand_maven_path(std::string_view text, const fs::path& folder, const UserEnv& env);

}  // namespace quorvane_core::idea
