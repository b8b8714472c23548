/*
 * Runs a table of monitors, work areas and scale factors through the size calculation and compares
 * width and height, or the absence of a result.
 */
#include "window_size.hpp"

#include <gtest/gtest.h>

namespace {

using quorvane_desktop_lib::first_window_size;
using quorvane_desktop_lib::WindowSize;

TEST(WindowSize, FollowsTheScreenWithinItsWorkArea) {
    struct Case {
        double W, H, Aw, Ah, S;
        std::optional<WindowSize> want;
    };
    // The 1920×1080 screen gives 1920 * 800 / 1080 = 1422.2, rounded to 1422. With a work area
    // 1000 wide that is cut to 1000. The upright 1080×1920 screen gives 450, raised to 960.
    const Case cases[] = {
        {2560, 1600, 2560, 1600, 2, WindowSize{1280, 800}},
        {1920, 1080, 1920, 1080, 1, WindowSize{1422, 800}},
        {3024, 1964, 3024, 1964, 2, WindowSize{1232, 800}},
        // Never taller or wider than a small screen, never below the minimum.
        {1024, 768, 1024, 768, 1, WindowSize{1024, 768}},
        {800, 600, 800, 600, 1, WindowSize{960, 640}},
        {1080, 1920, 1080, 1920, 1, WindowSize{960, 800}},
        {1920, 1080, 1000, 1080, 1, WindowSize{1000, 800}},
        {1366, 768, 1366, 741, 1, WindowSize{1366, 741}},
        {1920, 1080, 1920, 1080, 0, std::nullopt},
        {1920, 0, 1920, 1080, 1, std::nullopt},
        {1920, 1080, 1920, 1080, -1, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = first_window_size(c.W, c.H, c.Aw, c.Ah, c.S);
        // Once both sides agree on having a value, testing `got` alone makes reading `want` below
        // valid.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.W << "x" << c.H;
        if (got) {
            EXPECT_EQ(got->width, c.want->width) << c.W << "x" << c.H << " in " << c.Aw << "x" << c.Ah;
            EXPECT_EQ(got->height, c.want->height) << c.W << "x" << c.H << " in " << c.Aw << "x" << c.Ah;
        }
    }
}

}  // namespace
