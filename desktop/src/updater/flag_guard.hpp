#pragma once
// The busy-flag guard shared by the check and the download.

#include "updater/updater.hpp"

namespace quorvane_desktop_lib::updater {

// Clears the busy flag on every way out and wakes the waiting checks.
class Updater::FlagGuard {
public:
    FlagGuard(Updater& u, bool download) : u_(u), download_(download) {}
    ~FlagGuard() {
        {
            std::lock_guard lk(u_.mu_);
            (download_ ? u_.downloading_ : u_.checking_) = false;
        }
        u_.cond_.notify_all();
    }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    Updater& u_;
    bool download_;
};

}  // namespace quorvane_desktop_lib::updater
