#include "server/server.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

#include "server/handle.hpp"
#include "server/protocol.hpp"
#include "server/token.hpp"
#include "server/transport.hpp"

namespace quorvane_core::server {

namespace {

using namespace std::chrono_literals;

struct ControlThread {
    std::unique_ptr<HttpServer> http;
    std::shared_ptr<model::Operations> ops;
    std::shared_ptr<const std::atomic<bool>> stop;
    std::shared_ptr<std::atomic<bool>> ended;
    std::string token;

    void operator()() {
        while (!stop->load()) {
            try {
                std::shared_ptr<Exchange> x = http->next(250ms);
                if (x) handle(*x, *ops, token);
            } catch (...) {
                // A fault in one request drops its connection; the server goes on.
            }
        }
        // Closes the listener and drops queued requests before letting go of the engine.
        http.reset();
        ops.reset();
        ended->store(true);
    }
};

}  // namespace

void IpcServer::stop() const {
    if (stop_flag) stop_flag->store(true);
    if (!discovery_file.empty()) remove_discovery_if_ours(discovery_file, token);
}

Result<IpcServer> start_server_in(const std::filesystem::path& data_dir, std::shared_ptr<model::Operations> ops) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto http = HttpServer::listen_loopback();
    if (!http) return fail(http.error());
    auto token = make_token();
    if (!token) return fail(token.error());

    IpcServer handle;
    handle.stop_flag = stop;
    handle.port = (*http)->port();
    handle.token = *token;
    handle.discovery_file = data_dir / discovery_file_name;
    handle.ended = std::make_shared<std::atomic<bool>>(false);
    // A failure here drops the listener with `http`.
    if (auto ok = write_discovery(handle.discovery_file, ServerInfo{handle.port, *token}); !ok)
        return fail(ok.error());

    // From here a failure leaves the file naming a port nobody serves, as a
    // crash would; the next start overwrites it.
    // The I/O thread reads a body only for a head that carries the token, so
    // a refused caller cannot make it read (and hold) a megabyte.
    Admit admit = [token = *token](const std::vector<std::string_view>& values) { return authorized(values, token); };
    if (auto ok = (*http)->start(std::move(admit)); !ok) return fail(ok.error());
    try {
        std::thread t(ControlThread{std::move(*http), std::move(ops), stop, handle.ended, *token});
        // Named here rather than inside, so the name is in place when start returns.
        pthread_setname_np(t.native_handle(), "quorvane-ipc");
        t.detach();
    } catch (const std::system_error& e) {
        return fail(Error::invalid(std::string("无法启动本地控制服务: ") + e.code().message()));
    }
    return handle;
}

}  // namespace quorvane_core::server
