#pragma once
// Spring profiles a project declares, read without a YAML or properties
// library: the active profile of its application files and the profile names
// of its application-<profile> files. Nothing here fails.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_core::detect {

namespace fs = std::filesystem;

// The declared spring.profiles.active of the six application files, as
// cleaned (may hold several names separated by ","; not checked).
std::optional<std::string> active_spring_profile(const fs::path& folder);
// Every profile the project knows, ascending by bytes, without repeats.
std::vector<std::string> spring_profile_names(const fs::path& folder);

bool is_spring_profile_token(std::string_view s);
bool is_spring_profile_list(std::string_view s);
std::optional<std::string> clean_profile_scalar(std::string_view raw);

// The per-format readers of one file's text (none when it declares nothing).
std::optional<std::string> profile_from_yaml(std::string_view text);
std::optional<std::string> profile_from_properties(std::string_view text);

}  // namespace quorvane_core::detect
