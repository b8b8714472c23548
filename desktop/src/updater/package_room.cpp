// The package's listing comes from tar itself, the program that unpacks it in
// the install script, so both count the same entries.

#include "updater/package_room.hpp"

#include <sys/statvfs.h>

#include <sstream>
#include <string>

#include "platform/spawn.hpp"

namespace quorvane_desktop_lib::updater {

namespace {

constexpr uint64_t block = 4096;

}  // namespace

std::optional<uint64_t> unpacked_size(const std::filesystem::path& package) {
    quorvane_core::platform::SpawnOptions o;
    o.program = "tar";
    o.args = {"-tvzf", package.string()};
    // "<mode> <owner>/<group> <size> <date> <time> <name>" in every locale.
    o.env = {{"LC_ALL", "C"}};
    auto listed = quorvane_core::platform::run_capture(o, std::chrono::seconds(120));
    if (!listed || listed->timed_out || listed->status.code != 0) return std::nullopt;
    uint64_t total = 0;
    std::istringstream lines(listed->out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string mode, owner, size;
        if (!(fields >> mode >> owner >> size)) continue;
        uint64_t bytes = 0;
        try {
            bytes = std::stoull(size);  // a device's "major,minor" reads as its major
        } catch (...) {
        }
        // An empty file or a folder still takes a block of the folder it is in.
        total += (bytes + block - 1) / block * block + block;
    }
    return total;
}

std::optional<uint64_t> free_bytes(const std::filesystem::path& dir) {
    struct statvfs st {};
    if (::statvfs(dir.c_str(), &st) != 0) return std::nullopt;
    return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace quorvane_desktop_lib::updater
