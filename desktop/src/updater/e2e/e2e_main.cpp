// quorvane-updater-e2e: a window-less host of the updater that updates its own
// application folder. It checks, downloads and installs, then exits when the
// updater asks, the way the desktop program does; the install script then
// replaces the folder. Settings come from the environment (the release host,
// its CA file, the data folder); QV_E2E_EVENTS names a file that receives one
// line per status event. Exit status 0 only when all three steps succeeded.

#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "model/product.hpp"
#include "paths/paths.hpp"
#include "updater/updater.hpp"

namespace {

namespace up = quorvane_desktop_lib::updater;
using quorvane_core::text::Json;

class Host : public up::UpdaterHost {
public:
    explicit Host(std::string events) : events_(std::move(events)) {}

    std::string version() override { return std::string(quorvane_core::model::product_version); }

    void emit(std::string_view name, const Json& payload) noexcept override {
        try {
            std::lock_guard lk(mu_);
            std::ofstream out(events_, std::ios::app);
            out << name << ' ' << quorvane_core::text::dump(payload) << '\n';
        } catch (...) {
        }
    }

    std::expected<std::filesystem::path, std::string> app_data_dir() override {
        auto dir = quorvane_core::paths::app_dir();
        if (!dir) return std::unexpected(dir.error().display());
        return *dir;
    }

    void request_exit(int code) override {
        std::lock_guard lk(mu_);
        exit_code_ = code;
        cv_.notify_all();
    }

    int wait_exit() {
        std::unique_lock lk(mu_);
        cv_.wait(lk, [&] { return exit_code_ >= 0; });
        return exit_code_;
    }

private:
    std::string events_;
    std::mutex mu_;
    std::condition_variable cv_;
    int exit_code_ = -1;
};

int expect(const Json& got, std::string_view state) {
    if (got.value("state", "") == state) return 0;
    std::fprintf(stderr, "expected %s, got %s\n", std::string(state).c_str(),
                 quorvane_core::text::dump(got).c_str());
    return 1;
}

}  // namespace

int main() {
    up::global_init();
    ::signal(SIGPIPE, SIG_IGN);
    const char* events = std::getenv("QV_E2E_EVENTS");
    auto host = std::make_shared<Host>(events ? events : "/dev/null");
    auto updater = up::Updater::create();

    if (expect(up::to_json(updater->check(host)), "available")) return 1;
    if (expect(up::to_json(updater->download(host)), "downloaded")) return 1;
    up::InstallResult r = updater->install(host);
    if (!r.ok) {
        std::fprintf(stderr, "install refused: %s\n", r.message.value_or("").c_str());
        return 1;
    }
    int code = host->wait_exit();
    updater->stop();
    return code;
}
