#include "platform/spawn.hpp"

#include "platform/fd.hpp"
#include "platform/limits.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <map>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorvane_core::platform {

namespace {

struct FileActions {
    posix_spawn_file_actions_t fa;
    FileActions() { posix_spawn_file_actions_init(&fa); }
    ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
};

struct Attr {
    posix_spawnattr_t attr;
    Attr() { posix_spawnattr_init(&attr); }
    ~Attr() { posix_spawnattr_destroy(&attr); }
};

// The inherited environment with the plan's entries applied in order. A map
// keeps one value per key, so a replaced variable cannot shadow its update
// the way a duplicate in envp would.
std::vector<std::string> child_environment(const SpawnOptions& opts) {
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    for (const auto& [k, v] : opts.env) env.insert_or_assign(k, v);
    std::vector<std::string> out;
    out.reserve(env.size());
    for (const auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
}

bool is_executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The steps posix_spawn takes, by hand, for a child that must also get the
// descriptor limit back (posix_spawn cannot set one; `found` is the limit as
// this process found it): a vfork child that runs nothing but system calls
// until its exec. Answers 0 or the error, an exec
// failure included, as posix_spawn does.
int spawn_limited(pid_t& pid, const char* program, const SpawnOptions& opts, int out_w, int err_w, int pass_fd,
                  const rlimit& found, char* const argv[], char* const envp[]) {
    const char* cwd = opts.cwd.empty() ? nullptr : opts.cwd.c_str();
    const bool pipe_out = opts.out == Stdio::Pipe, pipe_err = opts.err == Stdio::Pipe;
    const bool session = opts.new_session, group = opts.new_group;
    // No handler may run in the child: it shares this process's memory.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    volatile int child_err = 0;
    pid_t p = ::vfork();
    if (p == 0) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig) (void)::sigaction(sig, &dfl, nullptr);
        int e = 0;
        auto onto = [&e](int target, int null_flags, int pipe_fd) {
            if (e) return;
            int fd = pipe_fd >= 0 ? pipe_fd : ::open("/dev/null", null_flags);
            if (fd < 0 || (fd != target && ::dup2(fd, target) < 0)) e = errno;
            if (pipe_fd < 0 && fd >= 0 && fd != target) ::close(fd);
        };
        if (session ? ::setsid() < 0 : group && ::setpgid(0, 0) != 0) e = errno;
        onto(0, O_RDONLY, -1);
        onto(1, O_WRONLY, pipe_out ? out_w : -1);
        onto(2, O_WRONLY, pipe_err ? err_w : -1);
        if (!e && cwd && ::chdir(cwd) != 0) e = errno;
        // The hard limit as it is now: someone may have lowered it since the
        // start, and the child cannot raise it. A limit that cannot be given
        // back leaves the child with this process's own, never without its start.
        if (rlimit now{}; !e && ::getrlimit(RLIMIT_NOFILE, &now) == 0) {
            rlimit give = limit_for_child(found, now);
            (void)::setrlimit(RLIMIT_NOFILE, &give);
        }
        if (!e && pass_fd >= 0 && ::dup2(pass_fd, 3) < 0) e = errno;
        if (!e) {
            ::close_range(pass_fd >= 0 ? 4 : 3, ~0U, 0);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(program, argv, envp);
            e = errno;
        }
        child_err = e;
        ::_exit(127);
    }
    int fork_err = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (p < 0) return fork_err;
    if (child_err != 0) {
        while (::waitpid(p, nullptr, 0) < 0 && errno == EINTR) {
        }
        return child_err;
    }
    pid = p;
    return 0;
}

}  // namespace

std::string child_path(const SpawnOptions& opts) {
    for (auto it = opts.env.rbegin(); it != opts.env.rend(); ++it)
        if (it->first == "PATH") return it->second;
    if (const char* p = std::getenv("PATH")) return p;
    // What exec itself searches when PATH is unset.
    return "/bin:/usr/bin";
}

Result<std::string> resolve_program(std::string_view program, std::string_view path_value, const fs::path& cwd) {
    if (program.empty()) return fail(Error::io(ENOENT));
    if (program.find('/') != std::string_view::npos) return std::string(program);
    // Empty and relative entries name folders under the child's working
    // folder, as exec would see them after the child's chdir.
    std::error_code ec;
    fs::path base = cwd.empty() ? fs::path() : fs::absolute(cwd, ec);
    if (ec) base = cwd;
    std::size_t start = 0;
    while (true) {
        std::size_t colon = path_value.find(':', start);
        std::string_view entry = path_value.substr(start, colon == std::string_view::npos ? colon : colon - start);
        fs::path dir = entry.empty() ? fs::path(".") : fs::path(entry);
        if (dir.is_relative() && !base.empty()) dir = base / dir;
        std::string candidate = (dir / std::string(program)).string();
        if (is_executable_file(candidate)) return candidate;
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return fail(Error::io(ENOENT));
}

Result<Child> spawn(const SpawnOptions& opts) {
    auto program = resolve_program(opts.program, child_path(opts), opts.cwd);
    if (!program) return fail(program.error());

    Fd out_r, out_w, err_r, err_w;
    auto make_pipe = [](Fd& r, Fd& w) -> bool {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) return false;
        r.fd = p[0];
        w.fd = p[1];
        // A larger pipe lets a busy child write on while its reader works
        // through the last chunk; without the room the two take turns. Best
        // effort: the system may refuse the size.
        (void)::fcntl(r.fd, F_SETPIPE_SZ, 1 << 20);
        return true;
    };
    if (opts.out == Stdio::Pipe && !make_pipe(out_r, out_w)) return fail(Error::io(errno));
    if (opts.err == Stdio::Pipe && !make_pipe(err_r, err_w)) return fail(Error::io(errno));
    // dup2 onto itself would keep its close-on-exec flag: a copy elsewhere first.
    Fd pass;
    if (opts.pass_fd >= 0 && (pass.fd = ::fcntl(opts.pass_fd, F_DUPFD_CLOEXEC, 4)) < 0) return fail(Error::io(errno));

    FileActions fa;
    int rc = posix_spawn_file_actions_addopen(&fa.fa, 0, "/dev/null", O_RDONLY, 0);
    auto route = [&](int target, Stdio how, const Fd& w) {
        if (rc != 0) return;
        rc = how == Stdio::Pipe ? posix_spawn_file_actions_adddup2(&fa.fa, w.fd, target)
                                : posix_spawn_file_actions_addopen(&fa.fa, target, "/dev/null", O_WRONLY, 0);
    };
    route(1, opts.out, out_w);
    route(2, opts.err, err_w);
    if (rc == 0 && !opts.cwd.empty()) rc = posix_spawn_file_actions_addchdir_np(&fa.fa, opts.cwd.c_str());
    if (rc == 0 && pass.fd >= 0) rc = posix_spawn_file_actions_adddup2(&fa.fa, pass.fd, 3);
    // Last: whatever else this process holds open (descriptors inherited from
    // its launcher, sockets that other threads just opened) stays out of the child.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&fa.fa, pass.fd >= 0 ? 4 : 3);
    if (rc != 0) return fail(Error::io(rc));

    Attr attr;
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    // A session leader cannot also be moved into a group: spawn would fail
    // with EPERM. The new session is a new group all the same.
    if (opts.new_session) flags |= POSIX_SPAWN_SETSID;
    else if (opts.new_group) flags |= POSIX_SPAWN_SETPGROUP;
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setflags(&attr.attr, flags);
    posix_spawnattr_setsigdefault(&attr.attr, &all);
    posix_spawnattr_setsigmask(&attr.attr, &none);
    if (opts.new_group && !opts.new_session) posix_spawnattr_setpgroup(&attr.attr, 0);

    std::vector<std::string> env = child_environment(opts);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> args;
    args.reserve(opts.args.size() + 1);
    args.push_back(*program);
    args.insert(args.end(), opts.args.begin(), opts.args.end());
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn returns the error (an exec failure in the child included);
    // it does not set errno.
    if (auto limit = child_descriptor_limit())
        rc = spawn_limited(pid, program->c_str(), opts, out_w.fd, err_w.fd, pass.fd, *limit, argv.data(),
                           envp.data());
    else
        rc = ::posix_spawn(&pid, program->c_str(), &fa.fa, &attr.attr, argv.data(), envp.data());
    if (rc != 0) return fail(Error::io(rc));
    return Child{pid, std::move(out_r), std::move(err_r)};
}

Result<ExitStatus> wait_child(pid_t pid) {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR) return fail(Error::io(errno));
    }
    ExitStatus s;
    if (WIFEXITED(st)) s.code = WEXITSTATUS(st);
    else if (WIFSIGNALED(st)) s.signal = WTERMSIG(st);
    return s;
}

namespace {

ExitStatus decode_status(int st) {
    ExitStatus s;
    if (WIFEXITED(st)) s.code = WEXITSTATUS(st);
    else if (WIFSIGNALED(st)) s.signal = WTERMSIG(st);
    return s;
}

}  // namespace

Result<Captured> run_capture(SpawnOptions opts, std::optional<std::chrono::milliseconds> timeout) {
    opts.out = Stdio::Pipe;
    opts.err = Stdio::Pipe;
    auto child = spawn(opts);
    if (!child) return fail(child.error());
    Fd out = std::move(child->out), err = std::move(child->err);
    Captured cap;
    const pid_t pid = child->pid;
    const bool leads_group = opts.new_group || opts.new_session;
    bool reaped = false;

    // The group may be killed even after its leader was reaped: Linux does
    // not reuse a pid while a group of that id has members. A lone child is
    // signalled only while it is still ours to reap.
    auto kill_child = [&] {
        if (leads_group) ::kill(-pid, SIGKILL);
        else if (!reaped) ::kill(pid, SIGKILL);
    };
    auto reap_now = [&](int flags) -> Result<bool> {
        int st = 0;
        while (true) {
            pid_t r = ::waitpid(pid, &st, flags);
            if (r == pid) {
                cap.status = decode_status(st);
                reaped = true;
                return true;
            }
            if (r == 0) return false;
            if (errno != EINTR) return fail(Error::io(errno));
        }
    };
    auto fail_after_kill = [&](int e) -> Result<Captured> {
        kill_child();
        if (!reaped) (void)reap_now(0);
        return fail(Error::io(e));
    };

    using clock = std::chrono::steady_clock;
    const auto deadline = timeout ? clock::now() + *timeout : clock::time_point::max();
    char buf[16384];
    // Both pipes are drained together so a child that fills one while we
    // block on the other cannot stall; the exit is checked as we go so the
    // deadline also bounds a child that closed its outputs and lingers.
    while (out.fd >= 0 || err.fd >= 0 || !reaped) {
        if (!reaped && timeout) {
            auto r = reap_now(WNOHANG);
            if (!r) return fail_after_kill(r.error().os_error);
            if (reaped && out.fd < 0 && err.fd < 0) break;
        }
        if (out.fd < 0 && err.fd < 0 && !timeout) {
            auto r = reap_now(0);
            if (!r) return fail(r.error());
            break;
        }
        int wait_ms = -1;
        if (timeout) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
            if (left <= 0) {
                kill_child();
                cap.timed_out = true;
                break;
            }
            // While the child runs, look at its exit now and then; after it,
            // only the pipes matter.
            wait_ms = static_cast<int>(std::min<long long>(left, reaped ? 1000 : 20));
        }
        pollfd fds[2];
        nfds_t n = 0;
        if (out.fd >= 0) fds[n++] = {out.fd, POLLIN, 0};
        if (err.fd >= 0) fds[n++] = {err.fd, POLLIN, 0};
        int r = ::poll(fds, n, wait_ms);
        if (r < 0) {
            if (errno == EINTR) continue;
            return fail_after_kill(errno);
        }
        for (nfds_t i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            Fd& which = fds[i].fd == out.fd ? out : err;
            std::string& sink = fds[i].fd == out.fd ? cap.out : cap.err;
            ssize_t got = ::read(which.fd, buf, sizeof buf);
            if (got > 0) sink.append(buf, static_cast<std::size_t>(got));
            else if (got == 0) which.reset();
            else if (errno != EINTR && errno != EAGAIN) return fail_after_kill(errno);
        }
    }
    out.reset();
    err.reset();
    if (!reaped) {
        auto r = reap_now(0);
        if (!r) return fail(r.error());
    }
    return cap;
}

}  // namespace quorvane_core::platform
