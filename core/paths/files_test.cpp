/*
 * Checks read_regular on real files: first the limit at its exact edge, one byte past it and
 * switched off, then entries that are not regular files, and links, which are judged by their
 * target.
 */
#include "paths/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/temp_tree.hpp"

namespace quorvane_core::paths {
namespace {

using testing::TempTree;

TEST(ReadRegular, LimitIsInclusiveAndOverflowIsFlagged) {
    TempTree t;
    t.write("exact", std::string(10, 'a'));
    // With a limit of 10 the reader asks for 11 bytes, so this file's last byte is read, sets
    // over_limit and is then cut off.
    t.write("over", std::string(11, 'a'));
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
    t.link("dangling", t / "missing");
    ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0644), 0);
    // A FIFO without a writer would block a plain open for reading forever.
    EXPECT_FALSE(read_regular(t / "fifo", 100));
    // Opening a folder read-only succeeds; the type check on the descriptor is what refuses it.
    EXPECT_FALSE(read_regular(t / "folder", 100));
    EXPECT_FALSE(read_regular(t / "dangling", 100));
    EXPECT_FALSE(read_regular(t / "missing", 100));
    t.write("real", "x");
    t.link("linked", t / "real");
    ASSERT_TRUE(read_regular(t / "linked", 100));
    EXPECT_EQ(read_regular(t / "linked", 100)->bytes, "x");
}

}  // namespace
}  // namespace quorvane_core::paths
