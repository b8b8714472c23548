/*
 * Decides what stands at ~/.local/bin/quorvane by running it, and puts a link to the bundled tool
 * there only when the place is empty, holds a dangling link or holds a tool that answers with a
 * version. installer_env gathers the inputs; status and install pass them through locate_bundled,
 * observe and, once a version was read, probe_path. Child processes run through
 * output_with_timeout, so a hanging tool or shell costs a bounded wait. Both public methods take
 * the one mutex and end in status_locked, which expects it to be held. A failing child becomes a
 * state, such as conflict or an unchecked PATH, while install returns its own failures as text.
 */
#include "cli_install.hpp"

#include <cerrno>
#include <cstdlib>
#include <tuple>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app_handle.hpp"
#include "error/error.hpp"
#include "model/product.hpp"
#include "paths/paths.hpp"

namespace quorvane_desktop_lib {

namespace qp = quorvane_core::platform;
namespace qt = quorvane_core::text;
using quorvane_core::Error;
using qt::Json;

namespace {

constexpr std::string_view no_tool_text = "安装包里没有命令行程序。";
constexpr std::string_view foreign_text = "安装位置已有其他文件，没有覆盖。";
constexpr std::string_view path_hint_text = "export PATH=\"$HOME/.local/bin:$PATH\"";
// Both markers are spelled out again inside the shell command of probe_path; change them together
// or the answer is no longer found.
constexpr std::string_view start_marker = "__TAVILEX_PATH__";
constexpr std::string_view end_marker = "__TAVILEX_END__";

std::string os_text(int err) { return Error::io(err).display(); }

// Decodes one code point of valid UTF-8 at `i`, advancing it.
char32_t next_code_point(std::string_view s, size_t& i) {
    // The lead byte gives the length, and each further byte adds six bits. For U+00A0, the bytes
    // C2 A0: C2 gives length 2 and the value 2, then (2 << 6) | 0x20 = 0xA0. Invalid input must be
    // replaced beforehand, as parse_cli_version does.
    unsigned char c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return cp;
}

// The first two words of a line, split at White_Space characters.
std::vector<std::string_view> first_words(std::string_view line, size_t n) {
    // The words are views into `line`, so they hold only as long as its buffer. `start` is npos
    // between words, which makes a run of spaces count as one separator.
    std::vector<std::string_view> words;
    size_t i = 0, start = std::string_view::npos;
    while (i < line.size() && words.size() < n) {
        size_t at = i;
        char32_t cp = next_code_point(line, i);
        if (qt::is_white_space(cp)) {
            if (start != std::string_view::npos) words.push_back(line.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    // A word that reaches the end of the line has no space after it to close it, so it is added
    // here.
    if (start != std::string_view::npos && words.size() < n) words.push_back(line.substr(start));
    return words;
}

// The first usable candidate wins, so the order in which installer_env adds them is the order of
// preference.
std::optional<fs::path> locate_bundled(const InstallerEnv& env) {
    for (const auto& c : env.candidates)
        if (is_usable_cli(c)) return c;
    return std::nullopt;
}

std::optional<std::string> env_var(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

// "%NAME%" with a non-empty NAME that is set is replaced by its value; any
// other "%" is copied and the scan resumes just after it.
std::string expand_percent(std::string_view s) {
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '%') {
            out += s[i++];
            continue;
        }
        // With A unset, "%A%HOME%" copies "%A" and then expands "%HOME%", because the scan goes on
        // right after the first "%" and not after the second. "%%" has an empty name and is copied
        // as it stands.
        size_t close = s.find('%', i + 1);
        if (close != std::string_view::npos && close > i + 1) {
            if (auto v = env_var(std::string(s.substr(i + 1, close - i - 1)))) {
                out += *v;
                i = close + 1;
                continue;
            }
        }
        out += '%';
        ++i;
    }
    return out;
}

// Resolves links, "." and "..". The path has to exist, so a folder that is not there yet gives
// nullopt.
std::optional<fs::path> real(const fs::path& p) {
    char buf[PATH_MAX];
    if (!::realpath(p.c_str(), buf)) return std::nullopt;
    return fs::path(buf);
}

}  // namespace

Json to_json(const CliInstallStatus& s) {
    auto opt = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
    return Json{{"state", s.state},
                {"appVersion", s.app_version},
                {"installedVersion", opt(s.installed_version)},
                {"canInstall", s.can_install},
                {"onPath", s.on_path},
                {"pathChecked", s.path_checked},
                {"pathHint", opt(s.path_hint)},
                {"detail", opt(s.detail)}};
}

InstallerEnv installer_env(AppHandle& app) {
    InstallerEnv env;
    if (auto home = quorvane_core::paths::home_dir()) env.home = *home;
    if (auto res = app.resource_dir()) {
        env.candidates.push_back(*res / "resources" / "quorvane");
        env.candidates.push_back(*res / "quorvane");
    }
    // Development builds keep a link to the built tool beside the program.
    if (auto dir = app.exe_dir()) env.candidates.push_back(*dir / "quorvane");
    env.shell = "/bin/sh";
    // $SHELL is taken only as an absolute path to a regular file, with links followed; a bare name
    // such as "bash" falls back to /bin/sh.
    if (auto sh = env_var("SHELL"); sh && qt::is_valid_utf8(*sh) && !sh->empty() && sh->front() == '/') {
        struct stat st {};
        if (::stat(sh->c_str(), &st) == 0 && S_ISREG(st.st_mode)) env.shell = *sh;
    }
    env.app_version = std::string(quorvane_core::model::product_version);
    return env;
}

std::expected<CommandOutput, std::string> output_with_timeout(qp::SpawnOptions cmd, std::chrono::milliseconds limit) {
    // A new session: a login shell left in a background group of our
    // terminal would stop itself on reading it.
    cmd.new_session = true;
    auto r = qp::run_capture(std::move(cmd), limit);
    // Mostly a start failure; a failure to poll or read (the child is
    // killed then) is reported the same way, as neither has an answer.
    if (!r) return std::unexpected("无法启动命令：" + r.error().display());
    // A child that was still running at the deadline was killed; one that
    // had exited (its pipe held by a background job) keeps its answer.
    if (r->timed_out && !r->status.code) return std::unexpected(std::string("命令没有在限定时间内退出"));
    return CommandOutput{r->status, std::move(r->out), std::move(r->err)};
}

// The first line whose first word is exactly "quorvane" decides alone. If it has no version the
// result is nullopt, even when a later line would have one. Leading v or V letters are dropped, so
// "quorvane VvV1.2" gives "1.2".
std::optional<std::string> parse_cli_version(std::string_view raw) {
    // Decoding needs valid UTF-8, so bad bytes are replaced first. The views below point into this
    // copy, which is why the result is returned as a string of its own.
    std::string text = qt::utf8_lossy(raw);
    std::string_view rest = text;
    while (true) {
        size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        if (line.ends_with('\r')) line.remove_suffix(1);
        auto words = first_words(line, 2);
        if (!words.empty() && words[0] == "quorvane") {
            if (words.size() < 2) return std::nullopt;
            std::string_view v = words[1];
            while (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);
            if (v.empty()) return std::nullopt;
            return std::string(v);
        }
        if (lf == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(lf + 1);
    }
}

// Usable means readable, not empty and not the placeholder text. A directory can be opened but not
// read, so it fails at the read. The execute bits are not looked at, because install sets them.
bool is_usable_cli(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[64];
    ssize_t n;
    do {
        n = ::read(fd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return false;
    constexpr std::string_view placeholder = "# quorvane-cli-missing";
    // The placeholder is 22 bytes long, so the 64-byte buffer holds it whole and the rest of the
    // file need not be read.
    if (n >= 22 && std::string_view(buf, static_cast<size_t>(n)).starts_with(placeholder)) return false;
    return true;
}

// Sorts what is at the path by what install may do with it: Missing, BrokenLink and Version may be
// linked over, Foreign must stay. Whatever cannot be shown to be our tool, by a zero exit and a
// version line, counts as Foreign.
Observation observe(const fs::path& path, std::chrono::milliseconds limit) {
    struct stat st {};
    // lstat looks at the link itself; stat would report a dangling link as missing, and the later
    // symlink call would then fail because the name is taken. Errors other than ENOENT tell
    // nothing about the entry, so it is treated as Foreign.
    if (::lstat(path.c_str(), &st) != 0) return {errno == ENOENT ? Observation::Missing : Observation::Foreign, {}};
    if (S_ISDIR(st.st_mode)) return {Observation::Foreign, {}};
    struct stat target {};
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &target) != 0) return {Observation::BrokenLink, {}};
    auto out = output_with_timeout(qp::SpawnOptions{.program = path.string(), .args = {"--version"}}, limit);
    if (!out || out->status.code != 0) return {Observation::Foreign, {}};
    auto v = parse_cli_version(out->out);
    // Stderr is asked only when stdout held no version.
    if (!v) v = parse_cli_version(out->err);
    if (!v) return {Observation::Foreign, {}};
    return {Observation::Version, *v};
}

// Simplifies the text of a path without touching the disk, so it also works for folders that do
// not exist: "/a/./b/../c//" becomes "/a/c". Links are not resolved, which is why
// path_text_contains compares real paths as well.
fs::path lexical(const fs::path& p) {
    fs::path out;
    for (const auto& part : p) {
        if (part == ".") continue;
        if (part == "..") {
            // At the root there is no relative part left to remove, so "/../.." stays "/".
            if (out.has_relative_path()) out = out.parent_path();
            continue;
        }
        out /= part;
    }
    std::string s = out.string();
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
    // A trailing slash leaves an empty last part in the path; it is cut off here, but a lone "/"
    // is kept.
    return s;
}

bool paths_equal(const fs::path& a, const fs::path& b) {
    auto parts = [](const fs::path& p) {
        std::vector<std::string> out;
        for (const auto& part : p) {
            std::string s = part.string();
            if (s.empty() || s == ".") continue;
            out.push_back(s);
        }
        return out;
    };
    return parts(a) == parts(b);
}

bool path_text_contains(std::string_view path_text, const fs::path& folder, const std::optional<fs::path>& home) {
    const fs::path want = lexical(folder);
    // Empty when the folder does not exist; then only the comparison of the texts can match.
    const auto want_real = real(folder);
    size_t start = 0;
    while (start <= path_text.size()) {
        size_t colon = path_text.find(':', start);
        std::string_view raw = path_text.substr(start, colon == std::string_view::npos ? colon : colon - start);
        // One past the end stops the loop after the last entry; the size itself would still allow
        // a round, as it does for the empty entry after a trailing colon.
        start = colon == std::string_view::npos ? path_text.size() + 1 : colon + 1;
        std::string_view e = qt::trim(raw);
        if (e.empty()) continue;
        while (!e.empty() && e.front() == '"') e.remove_prefix(1);
        while (!e.empty() && e.back() == '"') e.remove_suffix(1);
        // The order matters: quotes go first so that a quoted "~/bin" is seen to begin with "~".
        // Of the variable forms only %NAME% is expanded, so a literal "$HOME/.local/bin" does not
        // match.
        std::string entry = expand_percent(e);
        if (home) {
            if (entry == "~") entry = home->string();
            else if (entry.starts_with("~/")) entry = home->string() + entry.substr(1);
        }
        if (entry.empty()) continue;
        if (paths_equal(lexical(entry), want)) return true;
        if (want_real) {
            // Catches an entry that reaches the folder through a symbolic link, which the text
            // comparison cannot see.
            if (auto r = real(entry); r && *r == *want_real) return true;
        }
    }
    return false;
}

// A shell that fails, runs out of time or prints no complete pair of markers gives checked =
// false, which means the PATH is unknown and not that the folder is absent from it.
PathProbe probe_path(const fs::path& shell, const fs::path& folder, const std::optional<fs::path>& home,
                     std::chrono::milliseconds limit) {
    qp::SpawnOptions cmd{.program = shell.string(),
                         .args = {"-ilc", "printf '%s%s%s' '__TAVILEX_PATH__' \"$PATH\" '__TAVILEX_END__'"}};
    auto out = output_with_timeout(std::move(cmd), limit);
    if (!out || out->status.code != 0) return {};
    std::string text = qt::utf8_lossy(out->out);
    // Startup files may print text of their own, so only what lies between the markers counts.
    // Cutting at a second start marker keeps an end marker of a later pair from closing the first
    // one.
    size_t at = text.find(start_marker);
    if (at == std::string::npos) return {};
    std::string_view rest = std::string_view(text).substr(at + start_marker.size());
    if (size_t again = rest.find(start_marker); again != std::string_view::npos) rest = rest.substr(0, again);
    size_t end = rest.find(end_marker);
    if (end == std::string_view::npos) return {};
    std::string_view path_text = qt::trim(rest.substr(0, end));
    return {true, path_text_contains(path_text, folder, home)};
}

CliInstallStatus CliInstaller::status(const InstallerEnv& env) {
    std::lock_guard lock(mu_);
    return status_locked(env);
}

// The caller must hold mu_. With the default limits this can wait about 3 s for the tool and 5 s
// for the shell, so calls that arrive meanwhile wait as long.
CliInstallStatus CliInstaller::status_locked(const InstallerEnv& env) {
    CliInstallStatus s;
    s.app_version = env.app_version;
    s.can_install = locate_bundled(env).has_value();
    Observation obs;
    std::optional<fs::path> target;
    // Without a home folder `obs` keeps its default, Missing, so the state depends on the bundled
    // tool alone. `target` is read again only in the Version case, which needs a home.
    if (env.home) {
        target = *env.home / ".local" / "bin" / "quorvane";
        obs = observe(*target, env.version_limit);
    }
    switch (obs.kind) {
    case Observation::Missing:
    case Observation::BrokenLink:
        s.state = s.can_install ? "not-installed" : "missing-source";
        if (!s.can_install) s.detail = std::string(no_tool_text);
        break;
    case Observation::Foreign:
        s.state = "conflict";
        s.detail = std::string(foreign_text);
        break;
    case Observation::Version: {
        auto mine = quorvane_core::model::semver_parts(env.app_version);
        auto theirs = quorvane_core::model::semver_parts(obs.version);
        // With application version 0.1.1, an installed 0.1.0 is outdated and 0.2.0 is a mismatch.
        s.state = theirs == mine ? "installed" : theirs < mine ? "outdated" : "mismatch";
        s.installed_version = obs.version;
        auto probe = probe_path(env.shell, target->parent_path(), env.home, env.probe_limit);
        s.path_checked = probe.checked;
        s.on_path = probe.on_path;
        // The hint is also given when the PATH could not be read, since on_path is false then too.
        if (!s.on_path) s.path_hint = std::string(path_hint_text);
        break;
    }
    }
    return s;
}

std::expected<CliInstallStatus, std::string> CliInstaller::install(const InstallerEnv& env) {
    std::lock_guard lock(mu_);
    auto source = locate_bundled(env);
    // The source is looked up before the home folder, so a package without the tool reports that
    // first.
    if (!source) return std::unexpected(std::string(no_tool_text));
    if (!env.home) return std::unexpected(std::string("找不到用户主目录"));
    const fs::path target = *env.home / ".local" / "bin" / "quorvane";
    if (!is_usable_cli(*source)) return std::unexpected(std::string(no_tool_text));
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected("无法创建安装目录：" + Error::io(ec).display());
    switch (observe(target, env.version_limit).kind) {
    case Observation::Missing: break;
    case Observation::BrokenLink:
    case Observation::Version:
        // Removes a dangling link or a tool that gave a version, be it a link or a regular file.
        // unlink takes away the name only, so what a link points to is untouched.
        if (::unlink(target.c_str()) != 0) return std::unexpected("无法替换已有命令行：" + os_text(errno));
        break;
    case Observation::Foreign: return std::unexpected(std::string(foreign_text));
    }
    struct stat st {};
    if (::stat(source->c_str(), &st) != 0) return std::unexpected("无法读取命令行：" + os_text(errno));
    // Skipped when all three execute bits are set, so a read-only application folder is no
    // obstacle then. Mode 0744 has only the owner's bit and becomes 0744 | 0755 = 0755.
    if ((st.st_mode & 0111) != 0111 && ::chmod(source->c_str(), (st.st_mode & 07777) | 0755) != 0)
        return std::unexpected("无法把命令行标为可执行：" + os_text(errno));
    // The link stores an absolute path, because a relative one would be looked up from
    // ~/.local/bin.
    auto canonical = real(*source);
    if (!canonical) return std::unexpected("找不到命令行程序：" + os_text(errno));
    // symlink fails if the name exists, so an entry that appeared after the check above is not
    // overwritten.
    if (::symlink(canonical->c_str(), target.c_str()) != 0) return std::unexpected("无法安装命令行：" + os_text(errno));
    // The mutex is not recursive; calling status() here would lock it a second time.
    return status_locked(env);
}

}  // namespace quorvane_desktop_lib
