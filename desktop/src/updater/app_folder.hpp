#pragma once
// The application folder an install replaces: recognised by its marker, and
// replaced only when it is the application's alone and its surroundings can
// be written. The install script moves the whole folder aside and deletes it,
// so anything else in it would be lost.

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane_desktop_lib::updater {

// The application folder of an executable at "<folder>/bin/<name>" whose
// folder holds the marker "quorvane-bundle.json"; none otherwise.
std::optional<std::filesystem::path> bundle_of(const std::filesystem::path& exe);

// The first entry of `bundle` that a release package does not hold (the
// marker, bin/quorvane-desktop and resources/quorvane, with real folders);
// none when the folder holds nothing else.
std::optional<std::filesystem::path> foreign_entry(const std::filesystem::path& bundle);

// Why an install into `bundle` could not finish, checked before the
// application quits: a foreign entry, a parent folder in which no entry can be
// created and removed (the staging and backup folders go there), or a
// temporary folder that cannot be written. None when it can go ahead.
std::optional<std::string> replace_refusal(const std::filesystem::path& bundle,
                                           const std::filesystem::path& temp_dir);

}  // namespace quorvane_desktop_lib::updater
