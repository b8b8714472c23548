#pragma once
// The text of a message the page posts to the bridge.

#include <expected>
#include <string>

#include <webkit2/webkit2.h>

namespace quorvane_desktop_lib {

// The message's text ("" when it is not a string, which no request is). A
// string longer than a request may be is refused before its text is copied
// out of the script engine: the copies would leave the program that much
// larger for the rest of its life.
std::expected<std::string, std::string> page_message_text(JSCValue* value);

}  // namespace quorvane_desktop_lib
