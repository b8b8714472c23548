/*
 * Serves the page's embedded files from the generated table, found by their exact path.
 */
#include "assets.hpp"

namespace quorvane_desktop_lib {

std::span<const Asset> embedded_assets() { return page_assets; }

const Asset* find_asset(std::string_view path) {
    for (const auto& a : page_assets)
        if (a.path == path) return &a;
    return nullptr;
}

}  // namespace quorvane_desktop_lib
