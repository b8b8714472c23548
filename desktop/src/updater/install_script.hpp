#pragma once
// The Linux install script (resources/linux-update.sh, embedded at build time)
// and the test for an installed application folder.

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvane_desktop_lib::updater {

std::string_view install_script_text();

// The application folder of an executable at "<folder>/bin/<name>" whose
// folder holds the marker "quorvane-bundle.json"; none otherwise.
std::optional<std::filesystem::path> bundle_of(const std::filesystem::path& exe);

}  // namespace quorvane_desktop_lib::updater
