/*
 * Checks the reload limit with tables of invented times: each case feeds a fresh PageReloads in
 * order and compares the whole list of answers.
 */
#include "page_reloads.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quorvane_desktop_lib::PageReloads;
using namespace std::chrono_literals;

// The clock is the test's: each case is the seconds at which the page's
// process ended, and the answers given.
TEST(PageReloads, AtMostThreeWithinAnyMinute) {
    struct Case {
        std::string what;
        std::vector<double> at;
        std::vector<bool> want;
    };
    // In the second case the oldest kept reload at 59.9 is the one at 0, still under a minute old,
    // so the answer is no; at 60 it is exactly a minute old and the strict comparison lets it
    // through.
    const Case cases[] = {
        {"a fourth within the minute is refused", {0, 1, 2, 3}, {true, true, true, false}},
        {"the minute counts from the oldest of the last three", {0, 20, 40, 59.9, 60}, {true, true, true, false, true}},
        {"spread out, every one is allowed", {0, 30, 60, 90, 120, 150, 180}, {true, true, true, true, true, true, true}},
        {"a refusal is not counted", {0, 1, 2, 3, 60.5}, {true, true, true, false, true}},
        {"after a quiet minute three more", {0, 1, 2, 100, 100.5, 101, 101.5}, {true, true, true, true, true, true, false}},
        {"at the same instant", {5, 5, 5, 5}, {true, true, true, false}},
    };
    for (const auto& c : cases) {
        PageReloads reloads;
        // Starting far from the clock's epoch keeps the zero-initialised slots from looking like
        // recent reloads.
        const auto start = PageReloads::Clock::time_point{} + 1000h;
        std::vector<bool> got;
        for (double s : c.at)
            got.push_back(reloads.allow(start + std::chrono::duration_cast<PageReloads::Clock::duration>(
                                                     std::chrono::duration<double>(s))));
        EXPECT_EQ(got, c.want) << c.what;
    }
}

}  // namespace
