// Production settings, platform profiles and the real clock.

#include <cstdlib>

#include "updater/updater.hpp"

#ifndef QV_UPDATE_BASE_URL
#define QV_UPDATE_BASE_URL "https://meravond.com"
#endif

namespace quorvane_desktop_lib::updater {

namespace {

class SteadyClock : public Clock {
public:
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
};

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

}  // namespace

std::shared_ptr<Clock> steady_clock() { return std::make_shared<SteadyClock>(); }

UpdatePlatform UpdatePlatform::linux_profile() {
    return {"linux", ".tar.gz", "Quorvane.tar.gz", "当前不是已安装的 Linux 应用，无法原地更新",
            "linux-update.sh"};
}

UpdatePlatform UpdatePlatform::mac_profile() {
    return {"mac", ".dmg", "Quorvane.dmg", "当前不是已安装的 macOS 应用，无法原地更新",
            "mac-update.sh"};
}

UpdaterConfig UpdaterConfig::from_environment() {
    UpdaterConfig c;
    // The release host and an extra trust anchor are settings so that a test
    // run (or a mirror) can point the application elsewhere without a rebuild.
    c.base_url = env_or_empty("QUORVANE_UPDATE_BASE_URL");
    if (c.base_url.empty()) c.base_url = QV_UPDATE_BASE_URL;
    while (c.base_url.ends_with('/')) c.base_url.pop_back();
    std::string ca = env_or_empty("QUORVANE_UPDATE_CA_FILE");
    if (!ca.empty()) c.ca_file = ca;
    return c;
}

std::string UpdaterConfig::release_url() const {
    std::string base = base_url;
    while (base.ends_with('/')) base.pop_back();
    return base + "/api/quorvane/release/current";
}

}  // namespace quorvane_desktop_lib::updater
