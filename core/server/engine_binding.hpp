#pragma once
// The control routes bound to the run engine, and the server start the
// application uses.

#include <memory>

#include "engine/engine.hpp"
#include "model/operations.hpp"
#include "server/server.hpp"

namespace quorvane_core::server {

std::shared_ptr<model::Operations> engine_ops(std::shared_ptr<engine::Engine> engine);

// Prepares the data directory (ensure_app_dir), listens on 127.0.0.1, writes
// "server.json" there and starts the "quorvane-ipc" thread, which keeps the
// engine alive until it ends.
Result<IpcServer> start_server(std::shared_ptr<engine::Engine> engine);

}  // namespace quorvane_core::server
