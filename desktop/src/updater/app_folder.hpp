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

// The first folder in `root` (itself included) whose entries the user could
// not move or remove: neither writable by the user nor the user's own (the
// install script makes its own folders writable before it deletes them).
std::optional<std::filesystem::path> unmodifiable_folder(const std::filesystem::path& root);

// Why an install of `package` into `bundle` could not finish, checked before
// the application quits: a foreign entry, a parent folder in which no entry
// can be created and removed (the staging and backup folders go there), a
// temporary folder that cannot be written, a folder in the application folder
// that cannot be emptied, a staging or backup folder left by an earlier run
// that cannot be removed, or too little room for the unpacked package (in the
// temporary folder, beside the package's copy) and its staging copy (beside
// the application folder). None when it can go ahead.
std::optional<std::string> replace_refusal(const std::filesystem::path& bundle,
                                           const std::filesystem::path& temp_dir,
                                           const std::filesystem::path& package);

}  // namespace quorvane_desktop_lib::updater
