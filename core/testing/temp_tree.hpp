/*
 * Makes a uniquely named folder under the system's temporary directory and removes it with all its
 * contents on destruction. The helpers take paths relative to that folder, create missing parents
 * where they make something, and mostly return the full path for the test to use.
 */
#pragma once
// Test support: the throw-away folder every test that needs one uses, with
// helpers to build files, folders and links in it.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane_core::testing {

namespace fs = std::filesystem;

class TempTree {
public:
    TempTree() {
        // mkdtemp overwrites the six X in place, so the template must be a writable string.
        std::string tmpl = (fs::temp_directory_path() / "qv-test-XXXXXX").string();
        char* made = ::mkdtemp(tmpl.data());
        // Resolves links in the temporary path, so root() matches paths that the tested code has
        // made canonical.
        root_ = fs::canonical(made ? fs::path(made) : fs::temp_directory_path());
    }
    ~TempTree() {
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing out of the destructor.
        fs::remove_all(root_, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const fs::path& root() const { return root_; }
    // Pass a relative path: joining an absolute one would discard root_.
    fs::path operator/(std::string_view rel) const { return root_ / rel; }

    // Writes a file (parents created) with the given mode.
    fs::path write(std::string_view rel, std::string_view content, mode_t mode = 0644) const {
        fs::path p = root_ / rel;
        fs::create_directories(p.parent_path());
        // The temporary stream closes at the end of this statement, so the content is written out
        // before the mode changes. chmod then sets the exact mode, whatever the umask.
        std::ofstream(p, std::ios::binary | std::ios::trunc).write(content.data(),
                                                                  static_cast<std::streamsize>(content.size()));
        ::chmod(p.c_str(), mode);
        return p;
    }
    fs::path exe(std::string_view rel, std::string_view content = "#!/bin/sh\n") const {
        return write(rel, content, 0755);
    }
    fs::path dir(std::string_view rel) const {
        fs::create_directories(root_ / rel);
        return root_ / rel;
    }
    fs::path link(std::string_view rel, const fs::path& target) const {
        fs::path p = root_ / rel;
        fs::create_directories(p.parent_path());
        // The target is stored as given and need not exist, so dangling links can be made; a
        // relative target resolves from the link's own folder.
        fs::create_symlink(target, p);
        return p;
    }
    void set_mtime(std::string_view rel, long seconds) const {
        // Sets the access time as well as the modification time.
        struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ::utimensat(AT_FDCWD, (root_ / rel).c_str(), times, 0);
    }
    static std::string read(const fs::path& p) {
        // A file that cannot be opened reads as an empty string.
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    fs::path root_;
};

}  // namespace quorvane_core::testing
