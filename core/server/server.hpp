#pragma once
// The local control server: a loopback HTTP listener, the discovery file that
// tells the command-line tool where it is, and the one "quorvane-ipc" thread
// that answers requests in arrival order.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "error/error.hpp"
#include "model/operations.hpp"
#include "server/discovery.hpp"

namespace quorvane_core::server {

// The handle the application keeps. Copies share the flags.
struct IpcServer {
    std::shared_ptr<std::atomic<bool>> stop_flag;
    uint16_t port = 0;
    // Kept in memory only, to recognise our own discovery file at stop; never
    // logged or shown.
    std::string token;
    std::filesystem::path discovery_file;
    // Set by the control thread once it has closed the listener and let go of
    // the engine.
    std::shared_ptr<std::atomic<bool>> ended;

    // Sets the stop flag and deletes the discovery file while it still holds
    // this server's token. Never fails, never waits.
    void stop() const;
};

// Starts with the discovery file in `data_dir` (which must exist). The
// application's form, start_server(engine), is in engine_binding.hpp.
Result<IpcServer> start_server_in(const std::filesystem::path& data_dir, std::shared_ptr<model::Operations> ops);

}  // namespace quorvane_core::server
