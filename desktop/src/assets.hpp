#pragma once
// The page's files, embedded in the program at build time from the web
// build's output (index.html, one script, one stylesheet).

#include <cstddef>
#include <span>
#include <string_view>

namespace quorvane_desktop_lib {

struct Asset {
    std::string_view path;  // "/index.html", "/assets/index-<hash>.js", …
    std::string_view mime;
    const unsigned char* data;
    std::size_t size;
};

// index.html, the script and the stylesheet, in the table the build generates
// (gen_assets.cmake).
inline constexpr std::size_t page_asset_count = 3;
extern const Asset page_assets[page_asset_count];

std::span<const Asset> embedded_assets();
// The asset at exactly `path`, or null; never a fallback to index.html.
const Asset* find_asset(std::string_view path);

}  // namespace quorvane_desktop_lib
