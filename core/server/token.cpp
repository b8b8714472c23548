/*
 * Draws two UUIDs in turn and joins them; a failure of either is passed on, never half a token.
 */
#include "server/token.hpp"

#include "platform/random.hpp"

namespace quorvane_core::server {

Result<std::string> make_token() {
    auto first = platform::random_uuid();
    if (!first) return fail(first.error());
    auto second = platform::random_uuid();
    if (!second) return fail(second.error());
    return *first + *second;
}

}  // namespace quorvane_core::server
