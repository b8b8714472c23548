#pragma once
// One desktop per user, settled before anything opens the database or
// starts a project: the lock in the data folder (instance_lock.hpp) decides,
// and the application's name on the session bus lets a second start bring
// the running window to the front.

#include <memory>
#include <optional>

#include "instance_lock.hpp"

namespace quorvane_desktop_lib {

struct SingleInstance {
    std::optional<InstanceLock> lock;  // none when there is no data folder to hold it in
};

// Takes the lock and registers this process as the one desktop on the
// session bus, whose "activate" presents its visible windows. None when
// another desktop holds the lock: it has been asked to show its window, and
// this process should end with status 0. A lock that cannot be taken for
// another reason (no data folder) lets the start go on, so that the engine's
// opening reports the problem with its own text.
std::optional<SingleInstance> claim_single_instance();

}  // namespace quorvane_desktop_lib
