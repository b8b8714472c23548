/*
 * Builds throwaway Maven homes in temporary folders and checks what the three functions of
 * maven_home.hpp answer for them. The tests go from the inside out: version keys from plain text,
 * then the newest jar picked by those keys, then the full answer with version and error text. The
 * InspectMavenHome layout test changes one home step by step, so its blocks depend on their order.
 * The last test reads an installed Maven instead and is skipped where there is none.
 */
#include "maven_home/maven_home.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "idea/testing.hpp"

namespace quorvane_core::maven_home {
namespace {

namespace fs = std::filesystem;
using idea::testing::TempDir;
using model::MavenHomeInfo;

// The mode is set after writing, replacing whatever the umask left, so the default really has no
// execute bit.
void touch(const fs::path& p, fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
    fs::create_directories(p.parent_path());
    std::ofstream(p).put('x');
    fs::permissions(p, mode);
}

constexpr auto exec_mode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;

TEST(VersionKey, NumbersBetweenNonDigits) {
    EXPECT_EQ(version_key("3.9.6"), (std::vector<uint32_t>{3, 9, 6}));
    EXPECT_EQ(version_key("4.0.0-alpha-13"), (std::vector<uint32_t>{4, 0, 0, 13}));
    EXPECT_EQ(version_key("3.x"), (std::vector<uint32_t>{3}));
    // 4294967296 is one more than 32 bits hold. It becomes 0 but keeps its place, so the 2 after
    // it stays third.
    EXPECT_EQ(version_key("1.4294967296.2"), (std::vector<uint32_t>{1, 0, 2}));
    EXPECT_EQ(version_key("4294967295"), (std::vector<uint32_t>{4294967295u}));
    EXPECT_EQ(version_key("99999999999999999999999"), (std::vector<uint32_t>{0}));
    EXPECT_TRUE(version_key("beta").empty());
    // Compared as text, "3.9.10" would sort before "3.9.9"; the keys compare 10 with 9. A key that
    // is a prefix of another is the smaller one, hence 3.9 before 3.9.0.
    EXPECT_LT(version_key("3.9.9"), version_key("3.9.10"));
    EXPECT_LT(version_key("3.9"), version_key("3.9.0"));
}

TEST(MavenCoreVersion, NewestMatchingJarOfLib) {
    struct Case {
        std::vector<std::string> entries;
        std::string_view version;
    };
    const Case cases[] = {
        {{"maven-core-3.9.6.jar", "maven-model-3.9.10.jar"}, "3.9.6"},
        {{"maven-core-3.9.6.jar", "maven-core-3.9.10.jar"}, "3.9.10"},
        {{"Maven-Core-3.8.1.JAR"}, "3.8.1"},
        {{"maven-core-tests.jar", "maven-core-.jar", "maven-core-3.9.6.jar.sha1"}, ""},
        {{"maven-core-4.0.0-alpha-13.jar", "maven-core-4.0.0-alpha-9.jar", "maven-core-3.9.9.jar"}, "4.0.0-alpha-13"},
        {{}, ""},
    };
    // A new home for each case, so that jars of an earlier row cannot win in a later one.
    for (const auto& c : cases) {
        TempDir home;
        home.dir("lib");
        for (const auto& e : c.entries) home.write("lib/" + e, "");
        EXPECT_EQ(maven_core_version(home.root()), c.version) << (c.entries.empty() ? "" : c.entries[0]);
    }
    TempDir home;
    EXPECT_EQ(maven_core_version(home.root()), "");  // no lib folder
    // Entries need not be files: a folder or a dangling link still names a version.
    home.dir("lib/maven-core-3.1.0.jar");
    // The link's target is never created. 3.2.0 beats the folder's 3.1.0, so the answer shows that
    // the link was counted.
    fs::create_symlink(home / "nowhere", home / "lib/maven-core-3.2.0.jar");
    EXPECT_EQ(maven_core_version(home.root()), "3.2.0");
}

TEST(InspectMavenHome, FakeLayouts) {
    TempDir home;
    fs::path mvn = home / "bin/mvn";
    std::string missing = "Maven 主目录无效，未找到 " + mvn.string();

    EXPECT_EQ(inspect_maven_home(" \t\u3000"), MavenHomeInfo{});
    // Without bin/mvn the lib folder is not looked at.
    home.write("lib/maven-core-3.9.6.jar", "");
    EXPECT_EQ(inspect_maven_home(home.root().string()), (MavenHomeInfo{"", missing}));
    // A folder named mvn gets the same answer as no mvn. It has to go before touch() can create a
    // file of that name.
    home.dir("bin/mvn");
    EXPECT_EQ(inspect_maven_home(home.root().string()), (MavenHomeInfo{"", missing}));
    fs::remove(mvn);

    touch(mvn, fs::perms::owner_read | fs::perms::owner_write);
    // Version and error can both be filled: the jar is still read when the launcher lacks the
    // execute bit. The spaces around the path are dropped.
    EXPECT_EQ(inspect_maven_home("  " + home.root().string() + "  "),
              (MavenHomeInfo{"3.9.6", mvn.string() + " 没有可执行权限"}));
    fs::permissions(mvn, exec_mode);
    EXPECT_EQ(inspect_maven_home(home.root().string()), (MavenHomeInfo{"3.9.6", ""}));

    // A link to an executable counts; so does an executable without lib.
    TempDir linked;
    fs::create_directories(linked / "bin");
    // The link points into `home`, which is declared first and so outlives `linked`.
    fs::create_symlink(mvn, linked / "bin/mvn");
    EXPECT_EQ(inspect_maven_home(linked.root().string()), (MavenHomeInfo{"", ""}));
}

TEST(InspectMavenHome, DebiansMaven) {
    if (!fs::exists("/usr/share/maven/bin/mvn")) GTEST_SKIP() << "Debian's maven package is not installed";
    // lib/maven-core-3.x.jar is a link into /usr/share/java.
    EXPECT_EQ(inspect_maven_home("/usr/share/maven"), (MavenHomeInfo{"3.x", ""}));
    EXPECT_EQ(inspect_maven_home("/usr/share/maven/"), (MavenHomeInfo{"3.x", ""}));
}

}  // namespace
}  // namespace quorvane_core::maven_home
