/*
 * Covers two things: which argument lists count as a start at login, and how the background run of
 * login projects is reported through AppState. The operation and the thread starter are passed in
 * as callables, so a test decides when the work runs and whether a thread starts at all. What the
 * run leaves behind is then read back from the state.
 */
#include "login.hpp"

#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "test_fakes.hpp"

namespace {

using namespace quorvane_desktop_test;
namespace fs = std::filesystem;
using quorvane_core::text::Json;

TEST(Login, OnlyTheExactArgumentCounts) {
    struct Case {
        std::vector<std::string> argv;
        bool want;
    };
    const Case cases[] = {
        {{"p", "--autostart"}, true},   {{"--autostart"}, true},       {{"p", "x", "--autostart", "y"}, true},
        {{"p", "--AUTOSTART"}, false},  {{"p", "--autostart=1"}, false}, {{"p", "-autostart"}, false},
        {{"p", "autostart"}, false},    {{"p"}, false},
    };
    // The argument may stand at any position, index 0 included, but must match as a whole and in
    // the same case.
    for (const auto& c : cases) EXPECT_EQ(launched_at_login(c.argv), c.want) << c.argv.back();
}

TEST(Login, PendingUntilTheTextsAreStored) {
    AppState state;
    EXPECT_EQ(login_autostart_result(state), Json::parse(R"({"pending":false,"errors":[]})"));

    // The latch keeps the operation from returning, so the pending state can be read without
    // racing the worker.
    std::latch release(1);
    std::thread worker;
    schedule_login_projects(
        state,
        [&] {
            release.wait();
            return std::vector<std::string>{"A：x"};
        },
        [&](std::string name, std::function<void()> body) {
            EXPECT_EQ(name, "quorvane-login");
            worker = std::thread(std::move(body));
            return true;
        });
    EXPECT_EQ(login_autostart_result(state), Json::parse(R"({"pending":true,"errors":[]})"));
    release.count_down();
    // Joining first ensures the whole body has ended before its result is read.
    worker.join();
    EXPECT_EQ(login_autostart_result(state), Json::parse(R"({"pending":false,"errors":["A：x"]})"));
}

TEST(Login, FlagIsClearedWhenTheOperationThrowsAndWhenNoThreadStarts) {
    AppState state;
    schedule_login_projects(
        state, []() -> std::vector<std::string> { throw std::runtime_error("boom"); },
        [](std::string, std::function<void()> body) {
            try {
                body();
            } catch (...) {
            }
            return true;
        });
    EXPECT_FALSE(state.login_running->load());

    AppState failed;
    // The body is dropped here, so the expected text can only come from the refused start.
    schedule_login_projects(
        failed, [] { return std::vector<std::string>{}; }, [](std::string, std::function<void()>) { return false; });
    EXPECT_EQ(login_autostart_result(failed), Json::parse(R"({"pending":false,"errors":["无法开始开机自启"]})"));
}

}  // namespace
