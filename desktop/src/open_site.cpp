/*
 * Matches a requested address against the few built from the configured site and passes the match
 * to xdg-open, refusing the rest before a process is started.
 */
#include "open_site.hpp"

#include "platform/spawn.hpp"
#include "text/text.hpp"

namespace quorvane_desktop_lib {

namespace qp = quorvane_core::platform;

std::optional<std::string> site_address_for(std::string_view url, std::string_view site) {
    // For a site S, " S/quorvane// " is reduced to "S/quorvane". Only `url` is normalised, so
    // `site` must come without a trailing slash or nothing matches.
    std::string_view t = quorvane_core::text::trim(url);
    while (t.ends_with('/')) t.remove_suffix(1);
    if (t.empty()) return std::nullopt;
    const std::string product = std::string(site) + "/quorvane";
    if (t == site) return std::string(site);
    if (t == product || t == std::string(site) + "/tavilex") return product;
    return std::nullopt;
}

std::expected<void, std::string> open_site(std::string_view url, std::string_view site) {
    auto address = site_address_for(url, site);
    if (!address) return std::unexpected(std::string("无法打开这个地址"));
    auto child = qp::spawn(qp::SpawnOptions{.program = "xdg-open", .args = {*address}});
    if (!child) return std::unexpected("无法打开网页: " + child.error().display());
    auto status = qp::wait_child(child->pid);
    // A process that started but exited with a nonzero code counts as a failure too.
    if (!status || status->code != 0) return std::unexpected(std::string("无法打开网页"));
    return {};
}

}  // namespace quorvane_desktop_lib
