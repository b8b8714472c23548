#pragma once
// Checking a Maven home the user types into a run configuration: which Maven
// version it holds and whether its launcher can run. Reads the file system only.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.hpp"

namespace quorvane_core::maven_home {

// Never fails: every problem is the answer's `error` text. A blank text gives
// both fields empty. The home is used as written (not joined to any folder).
model::MavenHomeInfo inspect_maven_home(std::string_view home_text);

// Version of the newest lib/maven-core-<digit>….jar of the home (the name's
// case kept), "" when none or when lib cannot be listed.
std::string maven_core_version(const std::filesystem::path& home);

// The numbers of a version text ("4.0.0-alpha-13" → 4,0,0,13); a piece too
// large for 32 bits counts as 0. Compare keys with operator<.
std::vector<uint32_t> version_key(std::string_view version);

}  // namespace quorvane_core::maven_home
