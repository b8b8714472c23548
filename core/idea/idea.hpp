#pragma once
// Taking over the run configurations and Maven settings that a JetBrains IDE
// keeps for a project. Both calls only read files and never fail: anything
// unreadable counts as absent.

#include <filesystem>
#include <vector>

#include "idea/user_env.hpp"
#include "model/records.hpp"

namespace quorvane_core::idea {

namespace fs = std::filesystem;

// The IDE run configurations of a project (".idea/runConfigurations", ".run",
// else ".idea/workspace.xml") as RunConfigs with empty id/projectId, sorted,
// exactly one of them isDefault when the list is not empty. `folder` must be
// the project's canonical path. Node projects import nothing.
std::vector<model::RunConfig> import_run_configs(const fs::path& folder, model::BuildType kind,
                                                 const UserEnv& env);
std::vector<model::RunConfig> import_run_configs(const fs::path& folder, model::BuildType kind);

// For Maven projects: fills every empty mavenHome / userSettingsFile /
// localRepository of `configs` (with its override flag) from the IDE's Maven
// settings in ".idea/workspace.xml", else the newest global default project
// settings ($XDG_CONFIG_HOME/JetBrains/{IntelliJIdea*,IdeaIC*}/options/
// project.default.xml). Other kinds and an empty list are left unchanged.
void apply_idea_maven_settings(const fs::path& folder, model::BuildType kind,
                               std::vector<model::RunConfig>& configs, const UserEnv& env);
void apply_idea_maven_settings(const fs::path& folder, model::BuildType kind,
                               std::vector<model::RunConfig>& configs);

}  // namespace quorvane_core::idea
