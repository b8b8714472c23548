// Process questions answered from /proc: no helper process is started, so a
// status poll costs no pid and no fork, and the answers do not depend on the
// locale, the time zone or the wall clock.
#include "platform/process.hpp"

#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <optional>
#include <string_view>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "text/text.hpp"

namespace quorvane_core::platform::imp {

namespace {

// Ids 0 and 1 and ids that turn negative as pid_t would make kill() reach
// our own group, every process, or a group; a damaged row must never do that.
bool signalable(uint32_t pid) { return pid > 1 && pid <= static_cast<uint32_t>(INT32_MAX); }

std::optional<std::string> read_small_file(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buf[4096];
    ssize_t n;
    do n = ::read(fd, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
}

struct Stat {
    char state = '?';
    long long pgrp = 0;
    unsigned long long start_ticks = 0;
};

// Field 2 (the command name) is in parentheses and may itself hold blanks and
// ')', so the fields are counted from the last ')'.
std::optional<Stat> parse_stat(std::string_view s) {
    auto close = s.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    s.remove_prefix(close + 1);
    std::string_view tokens[20];
    int n = 0;
    while (n < 20) {
        auto b = s.find_first_not_of(' ');
        if (b == std::string_view::npos) break;
        s.remove_prefix(b);
        auto e = s.find(' ');
        tokens[n++] = s.substr(0, e);
        if (e == std::string_view::npos) break;
        s.remove_prefix(e);
    }
    if (n < 20 || tokens[0].size() != 1) return std::nullopt;
    Stat st;
    st.state = tokens[0][0];
    auto num = [](std::string_view t, auto& out) {
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
        return ec == std::errc() && p == t.data() + t.size();
    };
    if (!num(tokens[2], st.pgrp) || !num(tokens[19], st.start_ticks)) return std::nullopt;
    return st;
}

std::optional<Stat> read_stat(uint32_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    auto text = read_small_file(path.c_str());
    if (!text) return std::nullopt;
    return parse_stat(*text);
}

bool dead_state(char c) { return c == 'Z' || c == 'X' || c == 'x'; }

// kill(pid, 0) answers for zombies too: it is "gone" only once reaped.
bool leader_exists(uint32_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

}  // namespace

bool pid_running(uint32_t pid) {
    if (!signalable(pid)) return false;
    if (!leader_exists(pid)) return false;
    auto st = read_stat(pid);
    // The process exists but cannot be inspected (e.g. /proc mounted with
    // hidepid): answer as a living process rather than declare it dead.
    if (!st) return true;
    return !dead_state(st->state);
}

std::string start_marker(uint32_t pid) {
    if (!signalable(pid)) return {};
    auto boot = read_small_file("/proc/sys/kernel/random/boot_id");
    if (!boot) return {};
    std::string_view boot_id = text::trim(*boot);
    if (boot_id.empty()) return {};
    auto st = read_stat(pid);
    if (!st) return {};
    return std::string(boot_id) + ":" + std::to_string(st->start_ticks);
}

bool group_alive(uint32_t pgid) {
    if (!signalable(pgid)) return false;
    DIR* d = ::opendir("/proc");
    if (!d) return false;
    bool alive = false;
    while (dirent* e = ::readdir(d)) {
        uint32_t pid = 0;
        std::string_view name(e->d_name);
        auto [p, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (ec != std::errc() || p != name.data() + name.size()) continue;
        auto st = read_stat(pid);
        // Zombies are finished work whose parent has not reaped them yet
        // (orphans may stay so for long); they hold no port and run no code.
        if (st && st->pgrp == static_cast<long long>(pgid) && !dead_state(st->state)) {
            alive = true;
            break;
        }
    }
    ::closedir(d);
    return alive;
}

}  // namespace quorvane_core::platform::imp
