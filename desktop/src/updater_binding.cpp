// The updater port bound to the self-updater.

#include "updater_port.hpp"

#include "updater/updater.hpp"

namespace quorvane_desktop_lib {

namespace {

class RealUpdater final : public UpdaterPort {
public:
    RealUpdater() : u_(updater::Updater::create()) {}
    void schedule(const std::shared_ptr<AppHandle>& app) override { u_->schedule(app); }
    Json snapshot(const std::shared_ptr<AppHandle>& app) override { return updater::to_json(u_->snapshot(app)); }
    Json check(const std::shared_ptr<AppHandle>& app) override { return updater::to_json(u_->check(app)); }
    void request_focused(const std::shared_ptr<AppHandle>& app) override { u_->request_focused(app); }
    Json download(const std::shared_ptr<AppHandle>& app) override { return updater::to_json(u_->download(app)); }
    Json install(const std::shared_ptr<AppHandle>& app) override { return updater::to_json(u_->install(app)); }
    void stop() override { u_->stop(); }

private:
    std::shared_ptr<updater::Updater> u_;
};

}  // namespace

std::shared_ptr<UpdaterPort> make_updater() { return std::make_shared<RealUpdater>(); }

}  // namespace quorvane_desktop_lib
