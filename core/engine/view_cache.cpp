#include "engine/view_cache.hpp"

#include <sys/stat.h>

#include <ctime>

#include "detect/detection.hpp"
#include "detect/package_json.hpp"
#include "version/version.hpp"

namespace quorvane_core::engine {

NodeViewParts read_node_view_parts(const fs::path& folder) {
    NodeViewParts v;
    auto manifest = detect::read_package_json(folder);
    v.launcher = detect::package_manager_in(folder, manifest ? &*manifest : nullptr);
    if (manifest) {
        for (const auto& s : detect::script_bodies_in(*manifest)) {
            v.scripts.push_back(s.name);
            if (version::is_package_script(s.name, s.command)) v.package_scripts.push_back(s.name);
            v.script_commands[s.name] = detect::brief_script_command(s.command);
        }
    }
    return v;
}

NodeViewCache::Stamp NodeViewCache::stamp_of(const char* path) {
    struct stat st {};
    if (::stat(path, &st) != 0) return {};  // absent: all zero until it appears
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

NodeViewParts NodeViewCache::parts(const fs::path& folder) {
    // Stamped before reading: a change during the read shows on the next call.
    // Plain text joins: this runs for every Node project on every list.
    const std::string& key = folder.native();
    Stamp manifest = stamp_of((key + "/package.json").c_str());
    Stamp dir = stamp_of(key.c_str());
    {
        std::lock_guard hold(mu_);
        auto it = entries_.find(key);
        if (it != entries_.end() && it->second.settled && it->second.manifest == manifest && it->second.folder == dir)
            return it->second.parts;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // A second is far more than the file system's time step.
    const int64_t settled_before = (static_cast<int64_t>(now.tv_sec) - 1) * 1'000'000'000 + now.tv_nsec;
    bool settled = manifest.mtime_ns < settled_before && dir.mtime_ns < settled_before;
    NodeViewParts fresh = read_node_view_parts(folder);
    std::lock_guard hold(mu_);
    if (entries_.size() >= max_entries && !entries_.contains(key)) entries_.clear();
    entries_.insert_or_assign(key, Entry{manifest, dir, settled, fresh});
    return fresh;
}

void NodeViewCache::forget(const fs::path& folder) {
    std::lock_guard hold(mu_);
    entries_.erase(folder.string());
}

}  // namespace quorvane_core::engine
