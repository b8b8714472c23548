/*
 * Inspects a Maven home directory typed by the user and reports its version and any error that
 * would stop it from launching. The version is read from the jar names in the home's lib
 * directory, without running Maven. When several jars match, numeric keys built from their names
 * decide which version is reported.
 */
#include "maven_home/maven_home.hpp"

#include <algorithm>
#include <limits>

#include "paths/dir_entries.hpp"
#include "paths/files.hpp"
#include "launch/commands.hpp"
#include "platform/platform.hpp"
#include "text/text.hpp"

namespace quorvane_core::maven_home {

namespace fs = std::filesystem;

// Each run of digits becomes one number and everything else only separates, so "3.9.10-rc2" gives
// {3, 9, 10, 2}.
std::vector<uint32_t> version_key(std::string_view version) {
    std::vector<uint32_t> key;
    std::size_t i = 0;
    while (i < version.size()) {
        if (version[i] < '0' || version[i] > '9') {
            ++i;
            continue;
        }
        uint64_t n = 0;
        bool overflow = false;
        for (; i < version.size() && version[i] >= '0' && version[i] <= '9'; ++i) {
            // The rest of an oversized run is still consumed here, or its tail would become a
            // piece of its own.
            if (overflow) continue;
            n = n * 10 + static_cast<uint64_t>(version[i] - '0');
            if (n > std::numeric_limits<uint32_t>::max()) overflow = true;
        }
        // A piece too large for 32 bits counts as 0 rather than the maximum.
        key.push_back(overflow ? 0 : static_cast<uint32_t>(n));
    }
    return key;
}

std::string maven_core_version(const fs::path& home) {
    constexpr std::string_view prefix = "maven-core-";
    constexpr std::string_view suffix = ".jar";
    std::vector<std::string> candidates;
    for (const auto& entry : paths::dir_entries(home / "lib")) {
        std::string name = text::utf8_lossy(entry.path().filename().string());
        std::string lower = text::ascii_lower(name);
        if (lower.size() < prefix.size() + suffix.size() || !lower.starts_with(prefix) ||
            !lower.ends_with(suffix))
            continue;
        // The size check keeps this index in range; for "maven-core-.jar" it reads '.', so the
        // empty version is skipped.
        char first = name[prefix.size()];
        if (first < '0' || first > '9') continue;
        candidates.push_back(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
    }
    if (candidates.empty()) return {};
    // Numeric order puts 3.10.1 after 3.9.9; among equal keys the entry listed last wins.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const std::string& a, const std::string& b) { return version_key(a) < version_key(b); });
    return candidates.back();
}

model::MavenHomeInfo inspect_maven_home(std::string_view home_text) {
    std::string_view trimmed = text::trim(home_text);
    if (trimmed.empty()) return {};
    // Used as written: the UI checks the text the user typed.
    fs::path home{std::string(trimmed)};
    auto mvn = launch::find_maven_executable(home);
    if (!mvn)
        return {"", "Maven 主目录无效，未找到 " + paths::path_text(launch::expected_maven(home))};
    model::MavenHomeInfo info;
    info.version = maven_core_version(home);
    // A launch failure keeps the version found above, so both can be reported together.
    if (auto ok = platform::ensure_launchable(*mvn); !ok) info.error = ok.error().display();
    return info;
}

}  // namespace quorvane_core::maven_home
