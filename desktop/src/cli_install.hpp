#pragma once
// Installing the bundled command-line tool as ~/.local/bin/quorvane (a
// symbolic link into the application folder), and reporting whether it is
// installed, outdated or in conflict, and whether its folder is on the login
// shell's PATH.

#include <chrono>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spawn.hpp"
#include "text/text.hpp"

namespace quorvane_desktop_lib {

namespace fs = std::filesystem;

class AppHandle;

struct CliInstallStatus {
    std::string state;  // missing-source, not-installed, conflict, installed, outdated, mismatch
    std::string app_version;
    std::optional<std::string> installed_version;
    bool can_install = false;
    bool on_path = false;
    bool path_checked = false;
    std::optional<std::string> path_hint;
    std::optional<std::string> detail;
};
// All eight keys, in order; absent values as null.
quorvane_core::text::Json to_json(const CliInstallStatus& s);

// What the installer looks at, taken once per call so tests can give their own.
struct InstallerEnv {
    std::optional<fs::path> home;       // none: no home folder
    std::vector<fs::path> candidates;   // the bundled tool, in order of preference
    fs::path shell;                     // the login shell of the PATH probe
    std::string app_version;
    std::chrono::milliseconds version_limit{3000};
    std::chrono::milliseconds probe_limit{5000};
};
// The process's own: home by the data-folder rule, the candidates inside the
// application folder and beside the program, $SHELL when usable else /bin/sh.
InstallerEnv installer_env(AppHandle& app);

// Status and install share the link; one mutex keeps two calls (a double
// click) from racing on it.
class CliInstaller {
public:
    CliInstallStatus status(const InstallerEnv& env);
    std::expected<CliInstallStatus, std::string> install(const InstallerEnv& env);

private:
    CliInstallStatus status_locked(const InstallerEnv& env);
    std::mutex mu_;
};

// ---- parts, exposed for tests --------------------------------------------------

struct CommandOutput {
    quorvane_core::platform::ExitStatus status;
    std::string out, err;
};
// Runs the command in a new session with null stdin; one deadline bounds the
// whole call, and at it the session's group is killed. A child that exited in
// time answers even when a background job still holds its pipe. Failures:
// "无法启动命令：{}", "命令没有在限定时间内退出", or the system's text.
std::expected<CommandOutput, std::string> output_with_timeout(quorvane_core::platform::SpawnOptions cmd,
                                                              std::chrono::milliseconds limit);

std::optional<std::string> parse_cli_version(std::string_view text);
bool is_usable_cli(const fs::path& path);

struct Observation {
    enum Kind { Missing, BrokenLink, Version, Foreign } kind = Missing;
    std::string version;
};
Observation observe(const fs::path& path, std::chrono::milliseconds limit);

fs::path lexical(const fs::path& p);
bool paths_equal(const fs::path& a, const fs::path& b);

struct PathProbe {
    bool checked = false;
    bool on_path = false;
};
// Asks the login shell for its PATH and looks for `folder` in it.
PathProbe probe_path(const fs::path& shell, const fs::path& folder, const std::optional<fs::path>& home,
                     std::chrono::milliseconds limit);
// The same on a PATH text already read (the entries' quoting, %NAME% and ~).
bool path_text_contains(std::string_view path_text, const fs::path& folder, const std::optional<fs::path>& home);

}  // namespace quorvane_desktop_lib
