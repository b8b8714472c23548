#include "page_reloads.hpp"

namespace quorvane_desktop_lib {

bool PageReloads::allow(Clock::time_point now) {
    // Full: the oldest of the last per_window reloads must be a minute old.
    if (count_ == per_window && now - last_[next_] < window) return false;
    last_[next_] = now;
    next_ = (next_ + 1) % per_window;
    if (count_ < per_window) ++count_;
    return true;
}

}  // namespace quorvane_desktop_lib
