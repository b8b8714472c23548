#include "window_size.hpp"

#include <algorithm>
#include <cmath>

namespace quorvane_desktop_lib {

std::optional<WindowSize> first_window_size(double W, double H, double Aw, double Ah, double S) {
    if (S <= 0 || H == 0) return std::nullopt;
    double w = std::round(W * 800.0 / H);
    const double avail_w = Aw / S, avail_h = Ah / S;
    if (w > avail_w && avail_w >= 960) w = std::floor(avail_w);
    w = std::max(w, 960.0);
    // A work area narrower or lower than 800 would put the bottom of the
    // window (the status bar) off-screen; the minimum still holds.
    if (avail_w < 960) w = 960;
    double h = std::max(640.0, std::min(800.0, std::floor(avail_h)));
    return WindowSize{static_cast<int>(w), static_cast<int>(h)};
}

}  // namespace quorvane_desktop_lib
