#include "login.hpp"

#include <fstream>
#include <latch>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "autostart_entry.hpp"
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
    for (const auto& c : cases) EXPECT_EQ(launched_at_login(c.argv), c.want) << c.argv.back();
}

TEST(Login, PendingUntilTheTextsAreStored) {
    AppState state;
    EXPECT_EQ(login_autostart_result(state), Json::parse(R"({"pending":false,"errors":[]})"));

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
    schedule_login_projects(
        failed, [] { return std::vector<std::string>{}; }, [](std::string, std::function<void()>) { return false; });
    EXPECT_EQ(login_autostart_result(failed), Json::parse(R"({"pending":false,"errors":["无法开始开机自启"]})"));
}

class AutostartTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qv-autostart-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(AutostartTest, EnableQueryHiddenDisable) {
    AutostartEntry entry(dir / "autostart", "/opt/Quorvane/bin/quorvane-desktop");
    EXPECT_FALSE(entry.is_enabled());
    ASSERT_TRUE(entry.enable());
    EXPECT_EQ(entry.file(), dir / "autostart" / "Quorvane.desktop");
    std::ifstream in(entry.file());
    std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(text.find("\nExec=\"/opt/Quorvane/bin/quorvane-desktop\" --autostart\n"), std::string::npos) << text;
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\n"));
    EXPECT_TRUE(entry.is_enabled());

    std::ofstream(entry.file(), std::ios::app) << "Hidden = true\n";
    EXPECT_FALSE(entry.is_enabled());

    ASSERT_TRUE(entry.disable());
    EXPECT_FALSE(fs::exists(entry.file()));
    EXPECT_FALSE(entry.is_enabled());
    EXPECT_TRUE(entry.disable());
}

TEST_F(AutostartTest, EntriesTheSessionSkipsReadAsOff) {
    AutostartEntry entry(dir / "autostart", "/bin/true");
    ASSERT_TRUE(entry.enable());
    const std::string head = "[Desktop Entry]\nType=Application\nExec=\"/bin/true\" --autostart\n";
    struct Case {
        std::string body;
        bool on;
    } cases[] = {
        {head + "X-GNOME-Autostart-enabled=true\n", true},
        {head, true},
        {head + "X-GNOME-Autostart-enabled=false\n", false},
        {head + "X-GNOME-Autostart-enabled = false \n", false},
        {head + "X-GNOME-Autostart-enabled=0\n", false},
        {head + "Hidden=true\n", false},
        {head + "Hidden=1\n", false},
        {head + "Hidden=false\nX-GNOME-Autostart-enabled=true\n", true},
        // Keys of another group are not the entry's.
        {head + "[Desktop Action x]\nX-GNOME-Autostart-enabled=false\nHidden=true\n", true},
        // A key that only starts like the switch is another key.
        {head + "X-GNOME-Autostart-enabled-extra=false\n", true},
    };
    for (const auto& c : cases) {
        std::ofstream(entry.file(), std::ios::trunc) << c.body;
        EXPECT_EQ(entry.is_enabled(), c.on) << c.body;
    }
    // Switching it on again writes an entry that is on.
    ASSERT_TRUE(entry.enable());
    EXPECT_TRUE(entry.is_enabled());
}

TEST_F(AutostartTest, ExecQuotesTheProgramPath) {
    EXPECT_NE(autostart_entry_text("/a b/$x\"y%z").find("Exec=\"/a b/\\\\$x\\\\\"y%%z\" --autostart\n"),
              std::string::npos);
}

TEST_F(AutostartTest, AFileWhereTheFolderBelongsIsReported) {
    std::ofstream(dir / "autostart") << "x";
    AutostartEntry entry(dir / "autostart", "/bin/true");
    auto r = entry.enable();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Not a directory (os error 20)");
}

}  // namespace
