#pragma once
// Test helpers of the idea group, over the shared temporary folder.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testing/temp_tree.hpp"

namespace quorvane_core::idea::testing {

namespace fs = std::filesystem;

using TempDir = quorvane_core::testing::TempTree;

// Sets a file's modification time to `seconds` after the epoch.
inline void set_mtime(const fs::path& p, long seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

}  // namespace quorvane_core::idea::testing
