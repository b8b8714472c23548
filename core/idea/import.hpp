#pragma once
// The steps of taking over the IDE's run configurations (see idea.hpp for
// the entry point): configuration trees, the IDE's selection, the module
// map, and the choice of the default.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "idea/elem.hpp"
#include "idea/mapping.hpp"
#include "idea/user_env.hpp"

namespace quorvane_core::idea {

struct Selection {
    std::string label;  // "" matches any label
    std::string name;
};

struct ParsedConfigs {
    std::vector<Elem> configurations;      // top-level, in document order
    std::optional<std::string> selection;  // the RunManager's `selected`
};

// Only configuration elements are kept, so memory follows them and not the
// size of the file. nullopt on a reader error, or when the text ends inside a
// configuration.
std::optional<ParsedConfigs> parse_configurations(std::string_view text);
// A default, temporary or unnamed configuration is not imported.
bool skip_config(const Attributes& attrs);
// The `selected` of the first RunManager component, looking no further.
std::optional<std::string> workspace_selection(std::string_view text);
// "Spring Boot.Api" → {Spring Boot, Api}; "Api" → {"", Api}.
std::optional<Selection> parse_selection(std::string_view text);

// Module name → location, from ".idea/modules.xml" and the module files.
ModuleMap read_module_map(const fs::path& folder, const UserEnv& env);
// Appends the regular *.xml files (ASCII case ignored, links followed) of a folder.
void push_xml_files(const fs::path& dir, std::vector<fs::path>& out);

// Sets isDefault on exactly one configuration of a non-empty list.
void assign_default(std::vector<Imported>& list, const std::optional<Selection>& selection);

}  // namespace quorvane_core::idea
