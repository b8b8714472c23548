/*
 * Joins the application's data directory to the server start; a directory error returns before any
 * server is started.
 */
#include "server/engine_binding.hpp"

#include "paths/paths.hpp"

namespace quorvane_core::server {

Result<IpcServer> start_server(std::shared_ptr<engine::Engine> engine) {
    auto dir = paths::ensure_app_dir();
    if (!dir) return fail(dir.error());
    return start_server_in(*dir, std::move(engine));
}

}  // namespace quorvane_core::server
