/*
 * Runs dir_entries on real temporary folders. One test compares names and types for a folder that
 * mixes a file, a subfolder and links. The other takes what gives an empty list, then a folder
 * reached through a link.
 */
#include "paths/dir_entries.hpp"

#include <gtest/gtest.h>

#include <map>

#include "testing/temp_tree.hpp"

namespace quorvane_core::paths {
namespace {

using testing::TempTree;

TEST(DirEntries, ListsEveryEntryWithItsOwnType) {
    TempTree t;
    t.write("d/file", "x");
    t.dir("d/sub/deeper");
    t.link("d/link", t / "d/sub");
    t.link("d/dangling", t / "missing");
    std::map<std::string, fs::file_type> seen;
    for (const auto& e : dir_entries(t / "d")) {
        std::error_code ec;
        // A map keyed by name makes the comparison independent of the order in which the system
        // lists entries.
        seen[e.path().filename().string()] = e.symlink_status(ec).type();
        EXPECT_FALSE(ec);
        EXPECT_EQ(e.path().parent_path(), t / "d");
    }
    // Only the folder's own entries: a link is not followed, a subfolder not entered.
    EXPECT_EQ(seen, (std::map<std::string, fs::file_type>{{"dangling", fs::file_type::symlink},
                                                          {"file", fs::file_type::regular},
                                                          {"link", fs::file_type::symlink},
                                                          {"sub", fs::file_type::directory}}));
}

TEST(DirEntries, WhatCannotBeListedIsEmpty) {
    TempTree t;
    t.write("file", "x");
    t.dir("empty");
    t.link("dangling", t / "missing");
    // Only "empty" can be opened; the other three fail in the iterator's constructor. The caller
    // gets the same empty vector for both.
    for (const char* rel : {"missing", "file", "empty", "dangling"})
        EXPECT_TRUE(dir_entries(t / rel).empty()) << rel;
    // A link to a folder is listed as the folder.
    t.write("real/inside", "x");
    t.link("linked", t / "real");
    ASSERT_EQ(dir_entries(t / "linked").size(), 1u);
    EXPECT_EQ(dir_entries(t / "linked").front().path(), t / "linked" / "inside");
}

}  // namespace
}  // namespace quorvane_core::paths
