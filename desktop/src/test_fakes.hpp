#pragma once
// Fakes for the desktop tests: an application handle that records events, the
// window's services, and the core's recording fake of the engine.

#include <mutex>
#include <string>
#include <vector>

#include "app_handle.hpp"
#include "window_port.hpp"
#include "testing/fake_operations.hpp"

namespace quorvane_desktop_test {

using namespace quorvane_desktop_lib;
using quorvane_core::Error;
using quorvane_core::fail;
namespace model = quorvane_core::model;

class FakeApp final : public AppHandle {
public:
    std::string version() override { return "0.1.1"; }
    void emit(std::string_view name, const Json& payload) noexcept override {
        std::lock_guard lock(mu);
        events.emplace_back(std::string(name), payload);
    }
    std::expected<std::filesystem::path, std::string> app_data_dir() override { return data; }
    void request_exit(int code) override { exit_code = code; }
    std::optional<std::filesystem::path> resource_dir() override { return resources; }
    std::optional<std::filesystem::path> exe_dir() override { return exe; }

    std::mutex mu;
    std::vector<std::pair<std::string, Json>> events;
    std::filesystem::path data;
    std::optional<std::filesystem::path> resources, exe;
    int exit_code = -1;
};

// The engine's stand-in: the core's recording fake of the operations.
using quorvane_core::testing::FakeOperations;

// The window's services: dialogs answer from `picks` (none: cancelled), at
// once or, with `hold_dialogs`, when the test calls answer_dialog(); drags are
// counted; the login item lives in `login_dir`.
class FakeWindow final : public WindowPort {
public:
    void open_dialog(const OpenDialogRequest& request,
                     std::function<void(std::optional<std::string>)> picked) override {
        requests.push_back(request);
        if (hold_dialogs) {
            held.push_back(std::move(picked));
            return;
        }
        picked(next_pick());
    }
    void begin_drag() override { ++drags; }
    quorvane_core::Result<LoginItem> login_item() override {
        if (!login_dir) return fail(Error::invalid("no login item"));
        return LoginItem(*login_dir, "/opt/Quorvane/bin/quorvane-desktop");
    }
    void answer_dialog() {
        auto picked = std::move(held.front());
        held.erase(held.begin());
        picked(next_pick());
    }

    std::vector<std::optional<std::string>> picks;
    std::vector<OpenDialogRequest> requests;
    bool hold_dialogs = false;
    std::vector<std::function<void(std::optional<std::string>)>> held;
    int drags = 0;
    std::optional<std::filesystem::path> login_dir;

private:
    std::optional<std::string> next_pick() {
        if (picks.empty()) return std::nullopt;
        auto p = picks.front();
        picks.erase(picks.begin());
        return p;
    }
};

}  // namespace quorvane_desktop_test
