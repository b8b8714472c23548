#include "engine/view_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

namespace {

using namespace quorvane_core::engine;
namespace fs = std::filesystem;

struct Folder {
    fs::path path;
    Folder() {
        char tmpl[] = "/tmp/qv-view-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~Folder() { fs::remove_all(path); }
    fs::path manifest() const { return path / "package.json"; }
    // Rewrites package.json in place (same inode).
    void write(const std::string& text) const {
        std::fstream f(manifest(), std::ios::in | std::ios::out | std::ios::binary);
        if (!f) f.open(manifest(), std::ios::out | std::ios::binary);
        f << text;
    }
    void set_mtime(timespec t) const {
        timespec times[2] = {{0, UTIME_OMIT}, t};
        ::utimensat(AT_FDCWD, manifest().c_str(), times, 0);
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    // Rewrites package.json in place with `text` and puts back the times of
    // both the file and the folder.
    void rewrite_keeping_times(const std::string& text) const {
        struct stat file {}, dir {};
        ::stat(manifest().c_str(), &file);
        ::stat(path.c_str(), &dir);
        write(text);
        timespec file_times[2] = {{0, UTIME_OMIT}, file.st_mtim};
        timespec dir_times[2] = {{0, UTIME_OMIT}, dir.st_mtim};
        ::utimensat(AT_FDCWD, manifest().c_str(), file_times, 0);
        ::utimensat(AT_FDCWD, path.c_str(), dir_times, 0);
    }
};

std::string scripts(const std::string& a, const std::string& b) {
    return R"({"scripts":{")" + a + R"(":"node a.js",")" + b + R"(":"node b.js"}})";
}

TEST(NodeViewCache, KeepsPartsWhileManifestAndFolderAreUnchanged) {
    struct Case {
        std::string what;
        std::function<void(const Folder&)> change;
        std::vector<std::string> scripts;
        std::string launcher;
        bool written_just_now = false;  // else the files date from long ago
    } cases[] = {
        {"nothing", [](const Folder&) {}, {"dev", "lint"}, "npm"},
        // The blind spot of the key, shown so the key is known to be used:
        // same inode, same size, time put back.
        {"same size in place, time restored",
         [](const Folder& f) { f.rewrite_keeping_times(scripts("abc", "xyzw")); },
         {"dev", "lint"}, "npm"},
        // Written within the last second, the same change could hide in one
        // step of the file clock: such an entry is read again.
        {"same size in place, time restored, just written",
         [](const Folder& f) { f.rewrite_keeping_times(scripts("abc", "xyzw")); },
         {"abc", "xyzw"}, "npm", true},
        {"other content", [](const Folder& f) { f.write(scripts("build", "test") + "  "); }, {"build", "test"}, "npm"},
        {"same size, new time",
         [](const Folder& f) {
             f.write(scripts("abc", "xyzw"));
             f.set_mtime({1'000'000, 0});
         },
         {"abc", "xyzw"}, "npm"},
        {"a lock file appears", [](const Folder& f) { std::ofstream(f.path / "yarn.lock") << ""; }, {"dev", "lint"},
         "yarn"},
        {"the manifest goes", [](const Folder& f) { fs::remove(f.manifest()); }, {}, "npm"},
    };
    for (const auto& c : cases) {
        Folder f;
        f.write(scripts("dev", "lint"));
        if (!c.written_just_now) f.set_mtime({2'000'000, 0});
        NodeViewCache cache;
        auto first = cache.parts(f.path);
        ASSERT_EQ(first.scripts, (std::vector<std::string>{"dev", "lint"})) << c.what;
        c.change(f);
        auto again = cache.parts(f.path);
        EXPECT_EQ(again.scripts, c.scripts) << c.what;
        EXPECT_EQ(again.launcher, c.launcher) << c.what;
        // What the cache answers is what a fresh read gives, the blind spot aside.
        if (c.what != "same size in place, time restored") {
            auto fresh = read_node_view_parts(f.path);
            EXPECT_EQ(again.scripts, fresh.scripts) << c.what;
            EXPECT_EQ(again.script_commands, fresh.script_commands) << c.what;
        }
    }
}

}  // namespace
