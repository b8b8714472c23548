#pragma once
// The one application state every named command works on: opened by the
// setup step, published to the shell, never torn down.

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/operations.hpp"
#include "server/server.hpp"
#include "updater_port.hpp"

namespace quorvane_desktop_lib {

struct LoginErrors {
    std::mutex mu;
    std::vector<std::string> texts;
};

struct AppState {
    // The run engine, through the operations the commands call.
    std::shared_ptr<quorvane_core::model::DesktopOperations> engine;
    quorvane_core::server::IpcServer server;
    std::shared_ptr<std::atomic<bool>> login_running = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<LoginErrors> login_errors = std::make_shared<LoginErrors>();
    std::shared_ptr<UpdaterPort> updater;
};

// Opens the engine with the keyring secret store, starts the control server
// on it and creates the updater. The failure is the error's display text; a
// server that cannot start releases the engine without shutting it down.
std::expected<std::shared_ptr<const AppState>, std::string> open_state(std::shared_ptr<UpdaterPort> updater);

// The exit handling: the updater first, then the control server (its
// discovery file goes while it is still ours), then the engine's shutdown,
// which returns when every run has ended or its deadline passed, and last
// the store's close, which leaves "quorvane.db" whole without its log.
// `progress` is called after each run the shut-down stopped and once when it
// has returned, so that a start meanwhile sees the shut-down move.
void close_state(const AppState& state, const std::function<void()>& progress = {});

}  // namespace quorvane_desktop_lib
