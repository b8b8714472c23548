/*
 * Runs dialog_start over a small temporary tree and compares both the chosen path and whether it
 * counts as a folder.
 */
#include "dialog_start.hpp"

#include <gtest/gtest.h>

#include "testing/temp_tree.hpp"

namespace {

using namespace quorvane_desktop_lib;
namespace fs = std::filesystem;

TEST(DialogStart, TheHomeFolderWhenThePageGivesNoPlace) {
    quorvane_core::testing::TempTree t;
    // This one file makes proj a real folder and app.jar a real file. The home folder is never
    // created, since dialog_start takes it as given without looking at the disk.
    t.write("proj/app.jar", "x");
    const fs::path home = t.root() / "home";
    struct Case {
        std::string given;
        std::optional<fs::path> home;
        std::optional<fs::path> path;
        bool folder;
    } cases[] = {
        {"", home, home, true},
        {"", std::nullopt, std::nullopt, true},
        {(t.root() / "proj").string(), home, t.root() / "proj", true},
        {(t.root() / "proj" / "app.jar").string(), home, t.root() / "proj" / "app.jar", false},
        // Not there (yet): GTK shows its folder with the name filled in.
        {(t.root() / "proj" / "target" / "new.jar").string(), home, t.root() / "proj" / "target" / "new.jar", false},
    };
    for (const auto& c : cases) {
        auto s = dialog_start(c.given, c.home);
        ASSERT_EQ(s.has_value(), c.path.has_value()) << c.given;
        // Where no start is expected there is nothing more to compare, so the folder value in that
        // row has no effect.
        if (!s) continue;
        EXPECT_EQ(s->path, *c.path) << c.given;
        EXPECT_EQ(s->folder, c.folder) << c.given;
    }
}

}  // namespace
