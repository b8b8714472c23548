#pragma once
// The updater operations the commands and the start-up call, as JSON answers.
// The production form is bound to the self-updater; the idle stand-in answers
// the commands' tests.

#include <memory>

#include "app_handle.hpp"
#include "text/text.hpp"

namespace quorvane_desktop_lib {

using quorvane_core::text::Json;

class UpdaterPort {
public:
    virtual ~UpdaterPort() = default;
    virtual void schedule(const std::shared_ptr<AppHandle>& app) = 0;
    virtual Json snapshot(const std::shared_ptr<AppHandle>& app) = 0;  // also sends "updater:status"
    virtual Json check(const std::shared_ptr<AppHandle>& app) = 0;
    virtual void request_focused(const std::shared_ptr<AppHandle>& app) = 0;
    virtual Json download(const std::shared_ptr<AppHandle>& app) = 0;
    virtual Json install(const std::shared_ptr<AppHandle>& app) = 0;
    virtual void stop() = 0;
};

// The production updater (settings from the environment); its install hands
// the one-desktop lock held on `instance_lock_fd` (-1: none) to the script.
std::shared_ptr<UpdaterPort> make_updater(int instance_lock_fd = -1);
// Idle with the running version; install refuses.
std::shared_ptr<UpdaterPort> idle_updater();

}  // namespace quorvane_desktop_lib
