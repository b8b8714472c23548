// The Linux launcher: the installed-folder test and the private script file.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <set>

#include "testing/temp_tree.hpp"
#include "model/product.hpp"
#include "platform/spawn.hpp"
#include "updater/app_folder.hpp"
#include "updater/install_script.hpp"
#include "updater/updater.hpp"

namespace quorvane_desktop_lib::updater {
namespace {

TEST(BundleOf, OnlyAMarkedFolderAboveBin) {
    quorvane_core::testing::TempTree t;
    t.write("Quorvane/quorvane-bundle.json", "{}");
    t.exe("Quorvane/bin/quorvane-desktop");
    t.exe("build/bin/quorvane-desktop");
    t.write("other/quorvane-bundle.json", "{}");
    t.exe("other/libexec/quorvane-desktop");
    t.dir("dirmarker/quorvane-bundle.json");
    EXPECT_EQ(bundle_of(t / "Quorvane/bin/quorvane-desktop"), t / "Quorvane");
    EXPECT_EQ(bundle_of(t / "build/bin/quorvane-desktop"), std::nullopt);
    EXPECT_EQ(bundle_of(t / "other/libexec/quorvane-desktop"), std::nullopt);
    EXPECT_EQ(bundle_of(t / "dirmarker/bin/quorvane-desktop"), std::nullopt);
    EXPECT_EQ(bundle_of("/usr/bin/quorvane-desktop"), std::nullopt);
    EXPECT_EQ(bundle_of("/bin/quorvane-desktop"), std::nullopt);
}

TEST(LinuxLauncher, WritesTheScriptPrivatelyAndRemovesIt) {
    quorvane_core::testing::TempTree t;
    ::setenv("TMPDIR", t.root().c_str(), 1);
    auto launcher = linux_launcher();
    auto first = launcher->write_script();
    auto second = launcher->write_script();
    ::unsetenv("TMPDIR");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->parent_path(), second->parent_path());  // a new folder each time
    for (const auto& script : {*first, *second}) {
        EXPECT_EQ(script.filename(), "linux-update.sh");
        EXPECT_EQ(script.parent_path().parent_path(), t.root());
        EXPECT_TRUE(script.parent_path().filename().string().starts_with(
            "quorvane-linux-update.sh-" + std::to_string(::getpid()) + "."));
        struct stat dir_st {}, file_st {};
        ASSERT_EQ(::lstat(script.parent_path().c_str(), &dir_st), 0);
        ASSERT_EQ(::lstat(script.c_str(), &file_st), 0);
        EXPECT_EQ(dir_st.st_mode & 07777, 0700u);
        EXPECT_TRUE(S_ISREG(file_st.st_mode));
        EXPECT_EQ(file_st.st_mode & 0077, 0u);
        std::ifstream in(script, std::ios::binary), src(QV_UPDATER_SCRIPT, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
                  std::string(std::istreambuf_iterator<char>(src), {}));
        launcher->remove_script(script);
        EXPECT_FALSE(std::filesystem::exists(script.parent_path()));
    }
}

TEST(LinuxLauncher, CurrentExeIsThisProgram) {
    auto exe = linux_launcher()->current_exe();
    ASSERT_TRUE(exe);
    EXPECT_TRUE(exe->is_absolute());
    EXPECT_EQ(exe->filename(), "updater_tests");
}

// `cmake --install` makes the folder the updater recognises and the release
// package is packed from: a folder of its own under the prefix, which the
// updater may replace without touching what else the prefix holds. Needs the
// desktop program built.
TEST(InstalledFolder, IsAnApplicationFolderOfItsOwn) {
    if (std::string_view(QV_DESKTOP_PROGRAM).empty() || !std::filesystem::exists(QV_DESKTOP_PROGRAM))
        GTEST_SKIP() << "the desktop program is not built";
    quorvane_core::testing::TempTree t;
    // A per-user prefix as ~/.local is: other programs and the user's data.
    t.exe("prefix/bin/other-tool");
    t.write("prefix/share/keyrings/login.keyring", "secret");
    quorvane_core::platform::SpawnOptions o;
    o.program = "cmake";
    o.args = {"--install", QV_BINARY_DIR, "--prefix", (t / "prefix").string()};
    auto r = quorvane_core::platform::run_capture(o);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status.code, 0) << r->err;
    const auto app = t / "prefix/Quorvane";
    EXPECT_EQ(bundle_of(app / "bin/quorvane-desktop"), app);
    EXPECT_EQ(::access((app / "resources/quorvane").c_str(), X_OK), 0);
    EXPECT_EQ(foreign_entry(app), std::nullopt);
    EXPECT_EQ(replace_refusal(app, t.root(), t / "package.tar.gz"), std::nullopt);
    std::ifstream in(app / "quorvane-bundle.json");
    auto marker = quorvane_core::text::Json::parse(in);
    EXPECT_EQ(marker["version"], std::string(quorvane_core::model::product_version));
    // The prefix's own entries are beside the application folder, not in it.
    std::set<std::string> top;
    for (const auto& e : std::filesystem::directory_iterator(t / "prefix")) top.insert(e.path().filename());
    EXPECT_EQ(top, (std::set<std::string>{"Quorvane", "bin", "share"}));
}

}  // namespace
}  // namespace quorvane_desktop_lib::updater
