#pragma once
// What the commands, the updater and the installer need of the running
// application. The window shell implements it; tests use a fake.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "text/text.hpp"
#include "updater/updater.hpp"

namespace quorvane_desktop_lib {

class AppHandle : public updater::UpdaterHost {
public:
    // The application folder: the parent of the program's folder when that
    // folder is named "bin"; else none.
    virtual std::optional<std::filesystem::path> resource_dir() = 0;
    // The program's own folder (development builds keep the CLI beside it).
    virtual std::optional<std::filesystem::path> exe_dir() = 0;
};

// The running program's path (/proc/self/exe).
std::optional<std::filesystem::path> current_exe();
// The bundle folder for a program at `exe`: its folder's parent when the
// folder is named "bin".
std::optional<std::filesystem::path> bundle_dir_of(const std::filesystem::path& exe);

}  // namespace quorvane_desktop_lib
