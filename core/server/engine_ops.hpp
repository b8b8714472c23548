#pragma once
// The operations the control routes call: the one interface of the remote
// operations (model/operations.hpp), named here for the server. Routing, the
// envelope and the status mapping are exercised against a fake of it;
// engine_binding.hpp binds it to the run engine.

#include "model/operations.hpp"

namespace quorvane_core::server {

using EngineOps = model::Operations;

}  // namespace quorvane_core::server
