// The updater port bound to the self-updater.

#include "updater_port.hpp"

#include "updater/updater.hpp"

namespace quorvane_desktop_lib {

namespace {

// Hands each call to one updater held for the object's lifetime. Answers pass through to_json, so
// callers of the port see Json and not the updater's own types.
class RealUpdater final : public UpdaterPort {
public:
    explicit RealUpdater(int instance_lock_fd) : u_(updater::Updater::create(instance_lock_fd)) {}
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

// The descriptor goes on to Updater::create unchanged, -1 included; this layer neither checks nor
// closes it.
std::shared_ptr<UpdaterPort> make_updater(int instance_lock_fd) {
    return std::make_shared<RealUpdater>(instance_lock_fd);
}

}  // namespace quorvane_desktop_lib
