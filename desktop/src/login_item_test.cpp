// The login item: the XDG autostart entry the page turns on and off.

#include "login_item.hpp"

#include <fstream>
#include <optional>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace quorvane_desktop_lib;

class LoginItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qv-login-item-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(LoginItemTest, EnableQueryHiddenDisable) {
    LoginItem item(dir / "autostart", "/opt/Quorvane/bin/quorvane-desktop");
    EXPECT_FALSE(item.is_enabled());
    ASSERT_TRUE(item.enable());
    EXPECT_EQ(item.file(), dir / "autostart" / "Quorvane.desktop");
    std::ifstream in(item.file());
    std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(text.find("\nExec=\"/opt/Quorvane/bin/quorvane-desktop\" --autostart\n"), std::string::npos) << text;
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\n"));
    EXPECT_TRUE(item.is_enabled());

    std::ofstream(item.file(), std::ios::app) << "Hidden = true\n";
    EXPECT_FALSE(item.is_enabled());

    ASSERT_TRUE(item.disable());
    EXPECT_FALSE(fs::exists(item.file()));
    EXPECT_FALSE(item.is_enabled());
    EXPECT_TRUE(item.disable());
}

TEST_F(LoginItemTest, EntriesTheSessionSkipsReadAsOff) {
    LoginItem item(dir / "autostart", "/bin/true");
    ASSERT_TRUE(item.enable());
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
        std::ofstream(item.file(), std::ios::trunc) << c.body;
        EXPECT_EQ(item.is_enabled(), c.on) << c.body;
    }
    // Switching it on again writes an entry that is on.
    ASSERT_TRUE(item.enable());
    EXPECT_TRUE(item.is_enabled());
}

// An entry that starts another copy of the program (a checkout's build, a
// removed folder) would start that copy at login while the settings showed
// this one's entry as on: it reads as off, and switching on repairs it.
TEST_F(LoginItemTest, AnEntryStartingAnotherProgramReadsAsOff) {
    const fs::path exe = dir / "Quorvane app" / "bin" / "quorvane-desktop";
    const fs::path other = dir / "checkout" / "build-release" / "desktop" / "quorvane-desktop";
    const fs::path link = dir / "quorvane-link";
    for (const auto& p : {exe, other}) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "#!/bin/sh\n";
    }
    fs::create_symlink(exe, link);
    LoginItem item(dir / "autostart", exe);
    ASSERT_TRUE(item.enable());
    EXPECT_TRUE(item.is_enabled()) << "the entry this program writes";

    const std::string head = "[Desktop Entry]\nType=Application\n";
    struct Case {
        std::string exec;
        bool on;
    } cases[] = {
        {"\"" + exe.string() + "\" --autostart", true},
        // A path without spaces needs no quotes.
        {link.string() + " --autostart", true},
        {"\"" + link.string() + "\" --autostart", true},
        {"\"" + other.string() + "\" --autostart", false},
        {other.string() + " --autostart", false},
        {"\"" + (dir / "gone" / "quorvane-desktop").string() + "\" --autostart", false},
        {"quorvane-desktop --autostart", false},
        {"env FOO=1 \"" + exe.string() + "\" --autostart", false},
        {"\"" + exe.string() + " --autostart", false},  // an unterminated quote
        {"", false},
    };
    for (const auto& c : cases) {
        std::ofstream(item.file(), std::ios::trunc) << head << "Exec=" << c.exec << "\n";
        EXPECT_EQ(item.is_enabled(), c.on) << c.exec;
    }
    // No Exec line starts nothing; of two, the last one counts.
    std::ofstream(item.file(), std::ios::trunc) << head;
    EXPECT_FALSE(item.is_enabled());
    std::ofstream(item.file(), std::ios::trunc) << head << "Exec=" << exe.string() << "\nExec=" << other.string() << "\n";
    EXPECT_FALSE(item.is_enabled());
    // Switching on writes this program's entry over the other one.
    ASSERT_TRUE(item.enable());
    EXPECT_TRUE(item.is_enabled());
}

TEST_F(LoginItemTest, ExecProgramUndoesTheQuoting) {
    struct Case {
        const char* exec;
        std::optional<std::string> program;
    } cases[] = {
        {R"("/a b/\\$x\\"y%%z" --autostart)", "/a b/$x\"y%z"},
        // The key file's "\s" is undone first: unquoted, it ends the argument.
        {R"(/opt/q\sapp/quorvane-desktop --autostart)", "/opt/q"},
        {R"(/opt/quorvane-desktop)", "/opt/quorvane-desktop"},
        {R"("/opt/quorvane-desktop)", std::nullopt},
        {R"("" --autostart)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(exec_program(c.exec), c.program) << c.exec;
    // What the entry is written with reads back as the same program.
    const std::string text = login_item_text("/a b/$x\"y%z`w\\v");
    const auto at = text.find("Exec=") + 5;
    EXPECT_EQ(exec_program(text.substr(at, text.find('\n', at) - at)), "/a b/$x\"y%z`w\\v");
}

TEST_F(LoginItemTest, ExecQuotesTheProgramPath) {
    EXPECT_NE(login_item_text("/a b/$x\"y%z").find("Exec=\"/a b/\\\\$x\\\\\"y%%z\" --autostart\n"),
              std::string::npos);
}

TEST_F(LoginItemTest, AFileWhereTheFolderBelongsIsReported) {
    std::ofstream(dir / "autostart") << "x";
    LoginItem item(dir / "autostart", "/bin/true");
    auto r = item.enable();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Not a directory (os error 20)");
}

}  // namespace
