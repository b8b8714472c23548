#pragma once
// The parts of a Node project's view that come from its folder: the package
// manager and the scripts. Building them reads and parses package.json, and
// the page lists every project every 700 ms; so they are kept while
// package.json (device, inode, size, modification time) and the folder itself
// (whose modification time moves when a lock file appears or goes) are
// unchanged.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quorvane_core::engine {

namespace fs = std::filesystem;

struct NodeViewParts {
    std::string launcher;
    std::vector<std::string> scripts;
    std::vector<std::string> package_scripts;
    std::map<std::string, std::string> script_commands;
};

// Reads the folder afresh. An unreadable manifest leaves the script fields
// empty: the project itself is still listed.
NodeViewParts read_node_view_parts(const fs::path& folder);

// Safe to share between threads.
class NodeViewCache {
public:
    NodeViewParts parts(const fs::path& folder);
    void forget(const fs::path& folder);

private:
    struct Stamp {
        uint64_t dev = 0, ino = 0, size = 0;
        int64_t mtime_ns = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Entry {
        Stamp manifest;
        Stamp folder;
        // Whether both were last written clearly before they were read:
        // file times move in coarse steps, so a write in the same step as an
        // earlier one could keep time and size, and such an entry is re-read.
        bool settled = false;
        NodeViewParts parts;
    };
    static Stamp stamp_of(const char* path);

    // Folders that left the list are dropped by forget(); the cap bounds
    // what a long session of adding and removing could leave behind.
    static constexpr std::size_t max_entries = 4096;
    std::mutex mu_;
    std::map<std::string, Entry> entries_;
};

}  // namespace quorvane_core::engine
