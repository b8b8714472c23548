/*
 * Finds the running program and, from its path, the bundle around it.
 */
#include "app_handle.hpp"

#include <system_error>

namespace quorvane_desktop_lib {

namespace fs = std::filesystem;

std::optional<fs::path> current_exe() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return p;
}

std::optional<fs::path> bundle_dir_of(const fs::path& exe) {
    fs::path dir = exe.parent_path();
    // "/opt/app/bin/tool" gives "/opt/app"; "/opt/app/tool" gives none.
    if (dir.filename() != "bin") return std::nullopt;
    return dir.parent_path();
}

}  // namespace quorvane_desktop_lib
