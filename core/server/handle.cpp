#include "server/handle.hpp"

#include <utility>

#include "server/protocol.hpp"
#include "text/text.hpp"

namespace quorvane_core::server {

namespace {

bool is_head(std::string_view method) {
    return method.size() == 4 && (method[0] | 0x20) == 'h' && (method[1] | 0x20) == 'e' &&
           (method[2] | 0x20) == 'a' && (method[3] | 0x20) == 'd';
}

}  // namespace

void handle(Exchange& request, model::Operations& ops, std::string_view token) {
    if (!authorized(request.authorization(), token)) {
        // The body stays unread, so the connection cannot carry another request.
        Reply r = unauthorized();
        request.respond(r.status, std::move(r.body), /*close=*/true);
        return;
    }
    Exchange::Body body = request.take_body();
    // Decoded once, whole: a character split between two reads stays intact.
    const std::string text = text::utf8_lossy(body.bytes);
    Reply r = route(request.method(), request.target(), text, ops);
    // HEAD gets the 404 envelope with its length; closing keeps the framing safe.
    bool close = !body.complete || is_head(request.method()) || !request.keep_alive();
    request.respond(r.status, std::move(r.body), close);
}

}  // namespace quorvane_core::server
