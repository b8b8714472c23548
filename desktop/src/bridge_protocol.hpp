#pragma once
// The texts the page and the application exchange over the bridge: a request
// {"cmd":name,"args":{…}} and an answer {"ok":true,"data":…} or
// {"ok":false,"error":text}.

#include <expected>
#include <string>
#include <string_view>

#include "text/text.hpp"

namespace quorvane_desktop_lib {

struct BridgeRequest {
    std::string cmd;
    quorvane_core::text::Json args;  // null when absent
};

// A failure text when the message is not such a request.
std::expected<BridgeRequest, std::string> parse_bridge_request(std::string_view text);

std::string ok_envelope(const quorvane_core::text::Json& data);
// What an ok envelope starts with; the data's text and "}" follow.
inline constexpr std::string_view ok_envelope_head = "{\"ok\":true,\"data\":";
std::string error_envelope(std::string_view text);

// The two events the page receives besides command answers.
inline constexpr std::string_view updater_event = "updater:status";
inline constexpr std::string_view focus_event = "focus";  // payload true when the window gained focus

// The page's own addresses; any other page gets no command.
bool is_app_page(std::string_view uri);

// The script that hands an event to the page.
std::string event_script(std::string_view name, const quorvane_core::text::Json& payload);

}  // namespace quorvane_desktop_lib
