#include "process/waiter.hpp"

#include <cerrno>
#include <sys/wait.h>

#include "process/thread.hpp"

namespace quorvane_core::process {

std::optional<int32_t> wait_and_reap(pid_t pid, const std::function<void()>& on_ended) {
    siginfo_t si{};
    // WNOWAIT leaves the child a zombie: its pid stays taken until the end
    // has been recorded, so nobody can signal a stranger under that pid.
    while (waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    if (on_ended) on_ended();
    int st = 0;
    pid_t r;
    while ((r = waitpid(pid, &st, 0)) < 0 && errno == EINTR) {
    }
    if (r == pid && WIFEXITED(st)) return WEXITSTATUS(st);
    return std::nullopt;
}

bool spawn_waiter(pid_t pid, std::function<void()> on_ended,
                  std::function<void(std::optional<int32_t>)> on_exit) {
    return start_detached("quorvane-wait", [pid, on_ended = std::move(on_ended), on_exit = std::move(on_exit)] {
        auto code = wait_and_reap(pid, on_ended);
        if (on_exit) on_exit(code);
    });
}

}  // namespace quorvane_core::process
