#pragma once
// Turning one IDE `configuration` element into a RunConfig, and the IDE's
// path variables. Never fails: what cannot be used becomes empty text or no
// configuration.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "idea/elem.hpp"
#include "idea/user_env.hpp"
#include "model/records.hpp"

namespace quorvane_core::idea {

namespace fs = std::filesystem;

// Where an IDE module lives: "$MODULE_DIR$" and "$MODULE_WORKING_DIR$".
struct ModuleLoc {
    fs::path dir;
    fs::path root;
};
using ModuleMap = std::map<std::string, ModuleLoc>;

// In order of preference when choosing a default.
enum class ConfigKind { SpringBoot, Application, Maven, Gradle };

struct Imported {
    model::RunConfig config;
    std::string label;  // the IDE's factory name, or the kind's default label
    bool selected = false;
    ConfigKind kind = ConfigKind::Application;
};

// `folder` is the project's canonical folder.
std::optional<Imported> map_config(const Elem& e, const fs::path& folder, model::BuildType kind,
                                   const ModuleMap& modules, const UserEnv& env);

// A goal that starts the Spring Boot plugin's run goal (already trimmed).
bool is_spring_boot_run_goal(std::string_view goal);

// Percent-decoding, "file://" and the IDE variables $PROJECT_DIR$,
// $MODULE_WORKING_DIR$, $MODULE_DIR$, $USER_HOME$. Without a module both
// module variables are the project folder.
std::string expand_idea_path(std::string_view text, const fs::path& folder,
                             const ModuleLoc* module, const UserEnv& env);
// The canonical path of an existing folder strictly inside the project, else
// "" (the project folder itself is the default and also gives "").
std::string normalize_workdir(std::string_view text, const fs::path& folder,
                              const ModuleLoc* module, const UserEnv& env);
// An absolute path when enabled; a bare name (such as a JDK name) gives "".
std::string absolute_path(std::string_view text, bool enabled, const fs::path& folder,
                          const UserEnv& env);
std::string configured_java_home(const Elem& e, const fs::path& folder, const UserEnv& env);
std::vector<model::EnvVar> collect_env(const Elem& e);
// Completes an empty springProfile from the JVM or program arguments or the
// SPRING_PROFILES_ACTIVE variable.
void fill_profile(model::RunConfig& cfg);
std::optional<std::string> profile_in(std::string_view args, std::string_view prefix);
std::vector<std::string> maven_build_args(const Elem& e);

}  // namespace quorvane_core::idea
