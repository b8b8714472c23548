#include "paths/dir_entries.hpp"

#include <system_error>

namespace quorvane_core::paths {

std::vector<fs::directory_entry> dir_entries(const fs::path& dir) {
    std::vector<fs::directory_entry> out;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return out;
    // increment(ec), not ++: the operator throws on a failed read.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        out.push_back(*it);
    }
    return out;
}

}  // namespace quorvane_core::paths
