#include "instance_claim.hpp"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <thread>

namespace quorvane_desktop_lib {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

bool alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

std::ostream& operator<<(std::ostream& os, Claim::Kind k) {
    switch (k) {
        case Claim::Kind::Taken: return os << "Taken";
        case Claim::Kind::Shown: return os << "Shown";
        case Claim::Kind::NotAnswering: return os << "NotAnswering";
        case Claim::Kind::Failed: return os << "Failed";
    }
    return os << "Kind(" << static_cast<int>(k) << ")";
}

Claim claim_instance(const std::filesystem::path& dir, std::optional<int> handed_fd, const AskHolder& ask,
                     const ClaimTimes& times) {
    if (handed_fd) {
        InstanceLock lock = InstanceLock::adopt(dir, *handed_fd);
        if (lock.outcome() == InstanceLock::Outcome::Taken) {
            (void)lock.write_mark(LockState::Starting);
            return {Claim::Kind::Taken, std::move(lock)};
        }
    }
    // Each wait is bounded on its own; this bounds a chain of holders (one
    // ending, the update script, the program it starts) as a whole.
    const auto give_up = Clock::now() + times.stopping + times.installing + 2 * times.asking;
    enum class Phase { None, Waiting, Asking } phase = Phase::None;
    LockState waited_on = LockState::Running;
    Clock::time_point since{}, ask_until{};
    for (;;) {
        InstanceLock lock = InstanceLock::take(dir);
        if (lock.outcome() == InstanceLock::Outcome::Taken) {
            (void)lock.write_mark(LockState::Starting);
            return {Claim::Kind::Taken, std::move(lock)};
        }
        if (lock.outcome() == InstanceLock::Outcome::Failed) return {Claim::Kind::Failed, std::move(lock)};
        const auto now = Clock::now();
        if (now >= give_up) return {Claim::Kind::NotAnswering, std::nullopt};

        // A desktop shutting down, or the update script between two
        // programs, lets go of the lock soon: wait for it rather than ask
        // a holder that will not answer. A script that died without
        // handing the lock on is not waited for.
        const LockMark mark = InstanceLock::read_mark(dir);
        if (mark.state == LockState::Stopping || (mark.state == LockState::Installing && alive(mark.pid))) {
            if (phase != Phase::Waiting || waited_on != mark.state) {
                phase = Phase::Waiting;
                waited_on = mark.state;
                since = now;
            }
            if (now - since >= (mark.state == LockState::Stopping ? times.stopping : times.installing))
                return {Claim::Kind::NotAnswering, std::nullopt};
            std::this_thread::sleep_for(times.poll);
            continue;
        }

        if (phase != Phase::Asking) {
            phase = Phase::Asking;
            ask_until = now + times.asking;
        }
        const auto left = std::chrono::duration_cast<milliseconds>(ask_until - now);
        if (left <= milliseconds(0)) return {Claim::Kind::NotAnswering, std::nullopt};
        switch (ask(left)) {
            case AskResult::Shown:
            case AskResult::NoBus: return {Claim::Kind::Shown, std::nullopt};
            case AskResult::NotThere:
                // A desktop that has just taken the lock names itself a
                // moment later; one that has just begun to end has given
                // its name up and marks the lock next.
                std::this_thread::sleep_for(std::min(times.poll, left));
                break;
            case AskResult::NoAnswer:
                // Its shut-down may have begun meanwhile: look again.
                break;
        }
    }
}

}  // namespace quorvane_desktop_lib
