#pragma once
// How often the window loads its page again after the page's process ended
// (a crash, the out-of-memory killer, a hang-up): at most 3 times within any
// minute. A page whose process ends again at every load would otherwise be
// loaded for ever; past the bound the window gives the page up.

#include <array>
#include <chrono>
#include <cstddef>

namespace quorvane_desktop_lib {

class PageReloads {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t per_window = 3;
    static constexpr Clock::duration window = std::chrono::minutes(1);

    // Whether the page may be loaded again at `now`; a yes counts as a reload.
    // A no changes nothing. `now` never goes back.
    bool allow(Clock::time_point now);

private:
    // The last reloads, oldest first once `count_` reached per_window.
    std::array<Clock::time_point, per_window> last_{};
    std::size_t count_ = 0;
    std::size_t next_ = 0;  // where the next reload is kept: the oldest once full
};

}  // namespace quorvane_desktop_lib
