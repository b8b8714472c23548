#pragma once
// Chooses an installed Node (nvm or fnm) for a run by the project's
// .nvmrc / .node-version, alias files and alias links, or the default alias.
// Reads only an injected environment snapshot and the file system.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"

namespace quorvane_core::node_runtime {

namespace fs = std::filesystem;

// What the lookup needs of the application's environment, captured once so
// that tests hand in their own and nothing calls getenv mid-run.
struct HostEnv {
    std::map<std::string, std::string> vars;  // raw values (NVM_DIR, NVM_HOME, FNM_DIR, ...)
    std::optional<fs::path> home;             // none when no home folder is known
    std::optional<fs::path> data_base;        // the XDG data folder ($XDG_DATA_HOME or ~/.local/share)
};

// HOME when set and non-empty, else the user database; the data base as
// $XDG_DATA_HOME when absolute, else <home>/.local/share.
HostEnv host_env_from_process();

struct ManagedNode {
    fs::path bin_dir;
    std::string note;
    bool operator==(const ManagedNode&) const = default;
};

// None: keep whatever node the PATH gives. Invalid errors when a version file
// asks for something that cannot be recognised or is not installed.
Result<std::optional<ManagedNode>> resolve_managed_node(const fs::path& folder,
                                                        std::string_view path_text,
                                                        const HostEnv& env);

// ---- Steps of the lookup, public for their tests ----

struct Install {
    std::string label;
    fs::path bin_dir;
    uint64_t major = 0, minor = 0, patch = 0;
    bool prerelease = false;
};

struct Roots {
    std::vector<fs::path> nvm;
    std::vector<fs::path> fnm;
};

struct InstallName {
    uint64_t major = 0, minor = 0, patch = 0;
    bool prerelease = false;
    bool operator==(const InstallName&) const = default;
};

Roots discover_roots(const HostEnv& env);
std::optional<std::string> first_spec_line(std::string_view text);
bool is_plausible_spec(std::string_view s);
std::optional<InstallName> parse_install_name(std::string_view name);
std::string display_label(std::string_view name);
std::optional<fs::path> node_bin_dir(const fs::path& dir);
std::vector<Install> collect_installs(const fs::path& dir);

}  // namespace quorvane_core::node_runtime
