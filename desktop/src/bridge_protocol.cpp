#include "bridge_protocol.hpp"

#include "app_context.hpp"

namespace quorvane_desktop_lib {

using quorvane_core::text::Json;

namespace {

bool continues_char(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first and last bytes of a long text around "…", cut between characters.
std::string shorten_middle(std::string_view text, std::size_t max) {
    if (text.size() <= max) return std::string(text);
    std::size_t head = max / 2, tail = text.size() - (max - head);
    while (head > 0 && continues_char(text[head])) --head;
    while (tail < text.size() && continues_char(text[tail])) ++tail;
    return std::string(text.substr(0, head)) + "…" + std::string(text.substr(tail));
}

}  // namespace

std::expected<BridgeRequest, std::string> parse_bridge_request(std::string_view text) {
    if (text.size() > max_bridge_message) return std::unexpected(std::string(bridge_message_too_large));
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
    return quorvane_core::text::dump(Json{{"ok", false}, {"error", shorten_middle(text, max_error_text)}});
}

bool is_app_page(std::string_view uri) { return is_app_page(uri, build_app_context().page_origin); }

// The origin ends in "/", so a longer port or host name cannot pass for it.
bool is_app_page(std::string_view uri, std::string_view origin) { return uri.starts_with(origin); }

std::string event_script(std::string_view name, const Json& payload) {
    return "window.__quorvaneEmit&&window.__quorvaneEmit(" + quorvane_core::text::dump(Json(std::string(name))) +
           "," + quorvane_core::text::dump(payload) + ")";
}

}  // namespace quorvane_desktop_lib
