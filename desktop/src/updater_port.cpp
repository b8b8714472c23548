/*
 * Answers the updater port with a fixed idle status and does no update work. Scheduling and
 * snapshots also emit that status as an event through the app handle, while check and download
 * only return it.
 */
#include "updater_port.hpp"

#include "bridge_protocol.hpp"

#include "model/product.hpp"

namespace quorvane_desktop_lib {

namespace {

class IdleUpdater final : public UpdaterPort {
public:
    void schedule(const std::shared_ptr<AppHandle>& app) override { snapshot(app); }
    Json snapshot(const std::shared_ptr<AppHandle>& app) override {
        Json s = status();
        app->emit(updater_event, s);
        return s;
    }
    Json check(const std::shared_ptr<AppHandle>&) override { return status(); }
    void request_focused(const std::shared_ptr<AppHandle>&) override {}
    Json download(const std::shared_ptr<AppHandle>&) override { return status(); }
    // The refusal has its own shape, "ok" and "message", without the "state" and "currentVersion"
    // of the other answers.
    Json install(const std::shared_ptr<AppHandle>&) override {
        return Json{{"ok", false}, {"message", "没有可安装的更新"}};
    }
    void stop() override {}

private:
    static Json status() {
        return Json{{"state", "idle"}, {"currentVersion", std::string(quorvane_core::model::product_version)}};
    }
};

}  // namespace

std::shared_ptr<UpdaterPort> idle_updater() { return std::make_shared<IdleUpdater>(); }

}  // namespace quorvane_desktop_lib
