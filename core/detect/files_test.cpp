/*
 * Pins the edge cases of the file and text helpers: the read limit, entries that are not regular
 * files, counting characters in UTF-8 and ASCII-only case folding. The file tests build real
 * entries in a TempTree, while the text tests work on literals.
 */
#include "detect/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "detect/temp_tree.hpp"

namespace quorvane_core::detect {
namespace {

using testing::TempTree;

TEST(ReadRegular, LimitIsInclusiveAndOverflowIsFlagged) {
    TempTree t;
    t.write("exact", std::string(10, 'a'));
    t.write("over", std::string(11, 'a'));
    // A file of exactly the limit is complete; the flag appears from the eleventh byte on.
    auto exact = read_regular(t / "exact", 10);
    ASSERT_TRUE(exact);
    EXPECT_FALSE(exact->over_limit);
    EXPECT_EQ(exact->bytes.size(), 10u);
    auto over = read_regular(t / "over", 10);
    ASSERT_TRUE(over);
    EXPECT_TRUE(over->over_limit);
    EXPECT_EQ(over->bytes.size(), 10u);  // never more than the limit is kept
    auto all = read_regular(t / "over", no_limit);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->bytes.size(), 11u);
}

TEST(ReadRegular, NonRegularEntriesAreUnreadableWithoutBlocking) {
    TempTree t;
    t.dir("folder");
    // The link exists but its target does not, so the open fails just as for a missing path.
    t.link("dangling", t / "missing");
    ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0644), 0);
    // A FIFO without a writer would block a plain open for reading forever.
    EXPECT_FALSE(read_regular(t / "fifo", 100));
    EXPECT_FALSE(read_regular(t / "folder", 100));
    EXPECT_FALSE(read_regular(t / "dangling", 100));
    EXPECT_FALSE(read_regular(t / "missing", 100));
    t.write("real", "x");
    // Links to regular files are followed, so only the kind of the target matters.
    t.link("linked", t / "real");
    ASSERT_TRUE(read_regular(t / "linked", 100));
    EXPECT_EQ(read_regular(t / "linked", 100)->bytes, "x");
}

TEST(FirstChars, CountsScalarValues) {
    EXPECT_EQ(first_chars("abc", 2), "ab");
    EXPECT_EQ(first_chars("中文字", 2), "中文");
    // Asking for more characters than exist returns the whole string.
    EXPECT_EQ(first_chars("ab", 5), "ab");
    // An invalid byte counts as one character.
    EXPECT_EQ(first_chars("\xFF" "a" "b", 2), "\xFF" "a");
}

TEST(AsciiCase, IgnoresOnlyAsciiLetters) {
    EXPECT_TRUE(ascii_iequals("Node.EXE", "node.exe"));
    // The last letters differ in their UTF-8 bytes and are not folded, so the names stay unequal
    // although N, O and D match.
    EXPECT_FALSE(ascii_iequals("nodé", "NODÉ"));
    EXPECT_EQ(ascii_lower("APPLICATION-Test.YAML"), "application-test.yaml");
    EXPECT_TRUE(ascii_istarts_with("APPLICATION-x", "application-"));
}

}  // namespace
}  // namespace quorvane_core::detect
