/*
 * Covers the path from a package.json on disk to script entries and run configurations. The reader
 * is tested with good, broken, oversized and unreadable manifests, and its exact user messages are
 * compared. Further tests check which script members survive, where a long command is cut and
 * which configurations a list of scripts produces. One test lowers the descriptor limit of the
 * whole process and has to restore it before going on.
 */
#include "detect/package_json.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/temp_tree.hpp"

namespace quorvane_core::detect {
namespace {

using testing::TempTree;

// Reduces a read to one comparable string; "<ok>" stands for success and matches none of the error
// messages.
std::string error_of(const fs::path& folder) {
    auto r = read_package_json(folder);
    return r ? std::string("<ok>") : r.error().message;
}

TEST(ReadPackageJson, SizeBoundaryBomAndFailures) {
    TempTree t;
    // A JSON string padded to exactly 2,000,000 bytes.
    std::string exact = "\"" + std::string(2'000'000 - 2, 'a') + "\"";
    t.write("exact/package.json", exact);
    t.write("over/package.json", exact + " ");
    t.write("bom/package.json", "\xEF\xBB\xBF{\"a\":1}");
    // The first mark is removed and the second one must be refused, not skipped.
    t.write("bom2/package.json", "\xEF\xBB\xBF\xEF\xBB\xBF{\"a\":1}");
    t.write("empty/package.json", "");
    t.write("bad/package.json", "{\"a\":");
    // 1e400 is too large for a double, so parsing fails although the syntax is right.
    t.write("overflow/package.json", "{\"n\": 1e400}");
    // Here package.json is itself a directory, which exists but cannot be read as a file.
    t.dir("folder/package.json");
    t.dir("missing");
    t.write("array/package.json", "[1,2]");

    EXPECT_EQ(error_of(t / "exact"), "<ok>");
    EXPECT_EQ(error_of(t / "over"), "package.json 过大");
    EXPECT_EQ(error_of(t / "bom"), "<ok>");
    EXPECT_EQ(error_of(t / "bom2"), "package.json 不是有效的 JSON");
    EXPECT_EQ(error_of(t / "empty"), "package.json 不是有效的 JSON");
    EXPECT_EQ(error_of(t / "bad"), "package.json 不是有效的 JSON");
    EXPECT_EQ(error_of(t / "overflow"), "package.json 不是有效的 JSON");
    EXPECT_EQ(error_of(t / "folder"), "无法读取 package.json");
    EXPECT_EQ(error_of(t / "missing"), "无法读取 package.json");
    EXPECT_EQ(error_of(t / "array"), "<ok>");
    EXPECT_EQ((*read_package_json(t / "bom"))["a"], 1);
    EXPECT_EQ(read_package_json(t / "bad").error().kind, ErrorKind::Invalid);
}

TEST(ReadPackageJson, FifoManifestFailsAtOnce) {
    TempTree t;
    // No writer opens this FIFO, so a blocking read would hang here instead of failing.
    ASSERT_EQ(::mkfifo((t / "package.json").c_str(), 0644), 0);
    EXPECT_EQ(error_of(t.root()), "无法读取 package.json");
    EXPECT_FALSE(package_script_bodies(t.root()));
}

// Out of descriptors is told as what it is, not as a file that cannot be read.
TEST(ReadPackageJson, OutOfDescriptorsIsToldAsSuch) {
    TempTree t;
    t.write("package.json", "{}");
    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
    rlimit low = was;
    // A low soft limit lets the loop below use up the descriptors quickly. The hard limit stays as
    // it was, so the soft one can be raised again.
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> held;
    for (int fd; (fd = ::dup(0)) >= 0;) held.push_back(fd);
    // The message is kept and compared after the descriptors are released and the limit is
    // restored, so a failed comparison leaves the process usable.
    std::string err = error_of(t.root());
    for (int fd : held) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &was), 0);
    EXPECT_EQ(err, "无法打开 package.json: Too many open files (os error 24)");
    // The same file reads well once descriptors are free, which shows that the failure was not
    // about the file.
    EXPECT_EQ(error_of(t.root()), "<ok>");
}

TEST(PackageScriptBodies, KeepsFileOrderAndFiltersBadMembers) {
    TempTree t;
    t.write("package.json", R"({
      "name": "x",
      "scripts": {
        "zeta": "vite",
        "-x": "nope",
        "": "nope",
        "line\nbreak": "nope",
        "num": 3,
        "obj": {},
        "blank": "   ",
        "inner": "a\nb",
        "nul": "a\u0000b",
        "alpha": "  node  server.js \t",
        "dup": "first",
        "wide": "\u3000run\u3000",
        "dup": "second"
      }
    })");
    auto r = package_script_bodies(t.root());
    ASSERT_TRUE(r) << r.error().message;
    // "dup" appears once, at its first position but with its last value. Blanks at the ends of a
    // command go, the double blank inside "node  server.js" stays, and the wide blanks around
    // "run" are trimmed too.
    std::vector<ScriptEntry> want = {
        {"zeta", "vite"}, {"alpha", "node  server.js"}, {"dup", "second"}, {"wide", "run"}};
    EXPECT_EQ(*r, want);
}

TEST(PackageScriptBodies, NonObjectShapesGiveNoScripts) {
    // Each document is valid JSON without a usable scripts object, which means an empty list
    // rather than an error.
    for (std::string_view doc : {"[]", "\"s\"", "{}", "{\"scripts\": [\"a\"]}", "{\"scripts\": null}"}) {
        TempTree t;
        t.write("package.json", doc);
        auto r = package_script_bodies(t.root());
        ASSERT_TRUE(r) << doc;
        EXPECT_TRUE(r->empty()) << doc;
    }
    TempTree none;
    EXPECT_EQ(package_script_bodies(none.root()).error().message, "无法读取 package.json");
}

TEST(BriefScriptCommand, CutsAfter240Characters) {
    std::string c240;
    // Each character takes three bytes, so a limit counted in bytes would cut this string after 80
    // of them.
    for (int i = 0; i < 240; ++i) c240 += "汉";
    EXPECT_EQ(brief_script_command(c240), c240);
    EXPECT_EQ(brief_script_command(c240 + "x"), c240 + "…");
    // Shortening does not trim; the blanks at both ends must survive.
    EXPECT_EQ(brief_script_command("  keep blanks  "), "  keep blanks  ");
}

TEST(InitialNodeConfigs, FixedOrderAndNames) {
    struct Case {
        std::vector<std::string> scripts;
        std::vector<std::pair<std::string, std::string>> want;  // name, script
    };
    // The inputs are deliberately out of order. The first configuration is called "本地开发" whichever
    // script it runs, and "Dev" matches no known name because case counts, so it arrives through
    // the fallback.
    const Case cases[] = {
        {{"preview", "build", "dev"}, {{"本地开发", "dev"}, {"预览", "preview"}}},
        {{"serve", "start"}, {{"本地开发", "start"}, {"服务", "serve"}}},
        {{"preview", "serve", "start", "dev"},
         {{"本地开发", "dev"}, {"启动", "start"}, {"服务", "serve"}, {"预览", "preview"}}},
        {{"build", "lint"}, {{"本地开发", "build"}}},
        {{"Dev"}, {{"本地开发", "Dev"}}},
        {{}, {{"本地开发", ""}}},
    };
    for (const auto& c : cases) {
        auto got = initial_node_configs("p1", c.scripts);
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, c.want[i].first);
            EXPECT_EQ(got[i].script, c.want[i].second);
            // Exactly one configuration, the first, may be the default.
            EXPECT_EQ(got[i].is_default, i == 0);
            EXPECT_EQ(got[i].project_id, "p1");
            EXPECT_EQ(got[i].ready_mode, "auto");
            EXPECT_EQ(got[i].jar_path, "");
        }
    }
}

}  // namespace
}  // namespace quorvane_core::detect
