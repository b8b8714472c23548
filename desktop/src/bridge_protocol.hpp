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

// The largest request taken from the page. No command needs more than a few
// kilobytes; a bigger message is refused before it is parsed, since parsing
// it would leave the program that much larger for the rest of its life.
inline constexpr std::size_t max_bridge_message = 4 << 20;
inline constexpr std::string_view bridge_message_too_large = "bridge message too large (at most 4 MiB)";

// A failure text when the message is not such a request.
std::expected<BridgeRequest, std::string> parse_bridge_request(std::string_view text);

std::string ok_envelope(const quorvane_core::text::Json& data);
// What an ok envelope starts with; the data's text and "}" follow.
inline constexpr std::string_view ok_envelope_head = "{\"ok\":true,\"data\":";
// A text longer than max_error_text (a whole argument quoted back, say) keeps
// its start and end around "…".
std::string error_envelope(std::string_view text);
inline constexpr std::size_t max_error_text = 2048;

// The events the page receives besides command answers.
inline constexpr std::string_view updater_event = "updater:status";
inline constexpr std::string_view focus_event = "focus";  // payload true when the window gained focus
inline constexpr std::string_view notice_event = "notice";  // payload: a text for the main screen's message line

// The page's own addresses; any other page gets no command.
bool is_app_page(std::string_view uri);
// The same for a page whose origin (scheme://host[:port]/) is given.
bool is_app_page(std::string_view uri, std::string_view origin);

// The script that hands an event to the page.
std::string event_script(std::string_view name, const quorvane_core::text::Json& payload);

}  // namespace quorvane_desktop_lib
