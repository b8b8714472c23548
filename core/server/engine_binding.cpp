#include "server/engine_binding.hpp"

#include "engine/operations.hpp"
#include "paths/paths.hpp"

namespace quorvane_core::server {

std::shared_ptr<model::Operations> engine_ops(std::shared_ptr<engine::Engine> engine) {
    return std::make_shared<engine::EngineOperations>(std::move(engine));
}

Result<IpcServer> start_server(std::shared_ptr<engine::Engine> engine) {
    auto dir = paths::ensure_app_dir();
    if (!dir) return fail(dir.error());
    return start_server_in(*dir, engine_ops(std::move(engine)));
}

}  // namespace quorvane_core::server
