#include "bridge_protocol.hpp"

#include "app_context.hpp"

namespace quorvane_desktop_lib {

using quorvane_core::text::Json;

std::expected<BridgeRequest, std::string> parse_bridge_request(std::string_view text) {
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::unexpected(std::string("invalid bridge message"));
    auto cmd = j.find("cmd");
    if (cmd == j.end() || !cmd->is_string()) return std::unexpected(std::string("invalid bridge message"));
    BridgeRequest r{cmd->get<std::string>(), nullptr};
    if (auto a = j.find("args"); a != j.end()) r.args = std::move(*a);
    return r;
}

std::string ok_envelope(const Json& data) {
    // Written around the data's text: wrapping it in a new object would copy
    // the whole answer once more.
    return std::string(ok_envelope_head) + quorvane_core::text::dump(data) + "}";
}

std::string error_envelope(std::string_view text) {
    return quorvane_core::text::dump(Json{{"ok", false}, {"error", std::string(text)}});
}

bool is_app_page(std::string_view uri) { return uri.starts_with(build_app_context().page_origin); }

std::string event_script(std::string_view name, const Json& payload) {
    return "window.__quorvaneEmit&&window.__quorvaneEmit(" + quorvane_core::text::dump(Json(std::string(name))) +
           "," + quorvane_core::text::dump(payload) + ")";
}

}  // namespace quorvane_desktop_lib
