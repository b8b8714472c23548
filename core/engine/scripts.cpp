// Package-script actions. Until they exist no action is ever created, so
// shutdown has nothing to cancel and nothing can still be running.

#include "engine/engine.hpp"

namespace quorvane_core::engine {

void Engine::cancel_running_scripts() {}

bool Engine::any_script_running() {
    std::lock_guard hold(actions_mu_);
    return !actions_.empty();
}

}  // namespace quorvane_core::engine
