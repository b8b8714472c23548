/*
 * Chooses where the open dialog starts: the given path first, then the home folder, and nothing
 * when both are absent.
 */
#include "dialog_start.hpp"

namespace quorvane_desktop_lib {

namespace fs = std::filesystem;

std::optional<DialogStart> dialog_start(std::string_view default_path, const std::optional<fs::path>& home) {
    if (!default_path.empty()) {
        std::error_code ec;
        fs::path p(default_path);
        // With ec a path that is missing or cannot be examined gives false, not an exception, and
        // so counts as a file.
        return DialogStart{p, fs::is_directory(p, ec)};
    }
    if (home) return DialogStart{*home, true};
    return std::nullopt;
}

}  // namespace quorvane_desktop_lib
