#pragma once
// Answers one request on the control thread: authentication first, then the
// body, the route and the engine call, then exactly one answer.

#include <string_view>

#include "model/operations.hpp"
#include "server/transport.hpp"

namespace quorvane_core::server {

void handle(Exchange& request, model::Operations& ops, std::string_view token);

}  // namespace quorvane_core::server
