#pragma once
// The first size of the main window: 800 logical pixels high with the
// screen's aspect ratio, within the monitor's work area and never below the
// window's 960×640 minimum.

#include <optional>

namespace quorvane_desktop_lib {

struct WindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};

// W,H: the monitor in physical pixels; Aw,Ah: its work area in physical
// pixels; S: the scale factor. None when S <= 0 or H == 0.
std::optional<WindowSize> first_window_size(double W, double H, double Aw, double Ah, double S);

}  // namespace quorvane_desktop_lib
