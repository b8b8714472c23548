#pragma once
// The server start the application uses: the control routes served by the
// run engine itself, through model::Operations.

#include <memory>

#include "engine/engine.hpp"
#include "model/operations.hpp"
#include "server/server.hpp"

namespace quorvane_core::server {

// Prepares the data directory (ensure_app_dir), listens on 127.0.0.1, writes
// "server.json" there and starts the "quorvane-ipc" thread, which keeps the
// engine alive until it ends.
Result<IpcServer> start_server(std::shared_ptr<engine::Engine> engine);

}  // namespace quorvane_core::server
