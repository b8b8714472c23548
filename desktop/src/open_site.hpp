#pragma once
// Opening one of the maker's pages in the user's browser. Only the three
// configured addresses are accepted, and the configured text (never the
// page's own) is what the browser receives.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane_desktop_lib {

// The address to open for `url`: the site for the site itself, the product
// page for the product page and the former one; none for anything else.
std::optional<std::string> site_address_for(std::string_view url, std::string_view site);

// Runs `xdg-open` on the chosen address and waits for it. Failures:
// "无法打开这个地址", "无法打开网页: {system text}", "无法打开网页".
std::expected<void, std::string> open_site(std::string_view url, std::string_view site);

}  // namespace quorvane_desktop_lib
