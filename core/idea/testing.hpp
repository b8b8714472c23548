#pragma once
// Test helpers of the idea group: a temporary project folder that cleans up
// after itself, and file writing with parents created.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace quorvane_core::idea::testing {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "qv-idea-XXXXXX").string();
        char* made = mkdtemp(tmpl.data());
        EXPECT_NE(made, nullptr);
        path_ = fs::canonical(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(std::string_view rel) const { return path_ / rel; }

    // Writes `content` to a file below the folder, creating parents.
    fs::path write(std::string_view rel, std::string_view content) const {
        fs::path p = path_ / rel;
        fs::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        return p;
    }
    fs::path mkdir(std::string_view rel) const {
        fs::path p = path_ / rel;
        fs::create_directories(p);
        return p;
    }

private:
    fs::path path_;
};

// Sets a file's modification time to `seconds` after the epoch.
inline void set_mtime(const fs::path& p, long seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

}  // namespace quorvane_core::idea::testing
