#pragma once
// Where the native open dialog starts.

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvane_desktop_lib {

struct DialogStart {
    std::filesystem::path path;
    bool folder = true;  // else a file to preselect (its folder is shown)
};

// The page's starting place when given: an existing folder is shown, any
// other path preselected. Without one, the home folder: GTK's chooser would
// open on its "Recent" view, where a typed path leaves "Open" disabled.
std::optional<DialogStart> dialog_start(std::string_view default_path, const std::optional<std::filesystem::path>& home);

}  // namespace quorvane_desktop_lib
