/*
 * Brings the application state up and takes it down again: the secret store feeds the engine, and
 * the control server runs on the engine.
 */
#include "app_state.hpp"

#include "engine/engine.hpp"
#include "secrets/keyring.hpp"
#include "server/engine_binding.hpp"

namespace quorvane_desktop_lib {

namespace qc = quorvane_core;

std::expected<std::shared_ptr<const AppState>, std::string> open_state(std::shared_ptr<UpdaterPort> updater) {
    auto secrets = std::make_shared<qc::secrets::KeyringSecretStore>();
    auto engine = qc::engine::Engine::open(secrets);
    if (!engine) return std::unexpected(engine.error().display());
    auto server = qc::server::start_server(*engine);
    if (!server) return std::unexpected(server.error().display());
    // Created only after engine and server have started, so a caller never receives a half-filled
    // state.
    auto state = std::make_shared<AppState>();
    state->engine = *engine;
    state->server = *server;
    state->updater = std::move(updater);
    return state;
}

void close_state(const AppState& state, const std::function<void()>& progress) {
    if (state.updater) state.updater->stop();
    state.server.stop();
    state.engine->shutdown_with_progress(progress);
    // Checked because calling an empty std::function throws, which would skip closing the store.
    if (progress) progress();
    state.engine->close_store();
}

}  // namespace quorvane_desktop_lib
