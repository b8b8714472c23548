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

bool same_mark(const LockMark& a, const LockMark& b) {
    return a.state == b.state && a.pid == b.pid && a.written == b.written;
}

// How long ago the mark was written, by the file's time: none when unknown
// or in the future (a clock set back), at most `cap`.
Clock::duration age(const LockMark& mark, Clock::duration cap) {
    if (mark.written == std::chrono::system_clock::time_point{}) return {};
    const auto a = std::chrono::system_clock::now() - mark.written;
    if (a <= decltype(a)::zero()) return {};
    return std::min<Clock::duration>(std::chrono::duration_cast<Clock::duration>(a), cap);
}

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
                     const ClaimTimes& times, const Waiting& waiting) {
    if (handed_fd) {
        InstanceLock lock = InstanceLock::adopt(dir, *handed_fd);
        if (lock.outcome() == InstanceLock::Outcome::Taken) {
            (void)lock.write_mark(LockState::Starting);
            return {Claim::Kind::Taken, std::move(lock)};
        }
    }
    // Each wait is bounded on its own; this bounds a chain of holders (one
    // ending, the update script, the program it starts) as a whole. It
    // counts from the last move of the mark: a shut-down that keeps writing
    // its mark is making progress, and is not cut short.
    const auto span = times.stopping + times.installing + times.starting + 2 * times.asking;
    const auto began = Clock::now();
    auto give_up = began + span;
    std::optional<LockMark> seen;
    Clock::time_point written_at{};  // when `seen` was written, on this clock
    bool told = false;
    enum class Phase { None, Waiting, Asking } phase = Phase::None;
    Clock::time_point ask_until{};
    for (;;) {
        InstanceLock lock = InstanceLock::take(dir);
        if (lock.outcome() == InstanceLock::Outcome::Taken) {
            (void)lock.write_mark(LockState::Starting);
            return {Claim::Kind::Taken, std::move(lock)};
        }
        if (lock.outcome() == InstanceLock::Outcome::Failed) return {Claim::Kind::Failed, std::move(lock)};
        const auto now = Clock::now();
        const LockMark mark = InstanceLock::read_mark(dir);
        if (!seen || !same_mark(*seen, mark)) {
            seen = mark;
            written_at = now - age(mark, span);
            give_up = now + span;
        }
        if (now >= give_up) return {Claim::Kind::NotAnswering, std::nullopt};

        // A desktop shutting down, or the update script between two
        // programs, lets go of the lock soon: wait for it rather than ask a
        // holder that will not answer. A desktop still starting answers once
        // it serves. A script that died without handing the lock on, or a
        // start that died, is not waited for.
        const bool is_alive = alive(mark.pid);
        std::optional<milliseconds> wait_limit;
        if (mark.state == LockState::Stopping) wait_limit = times.stopping;
        if (mark.state == LockState::Installing && is_alive) wait_limit = times.installing;
        if (mark.state == LockState::Starting && is_alive && now - written_at < times.starting)
            wait_limit = times.starting;
        if (wait_limit) {
            if (now - written_at >= *wait_limit) return {Claim::Kind::NotAnswering, std::nullopt};
            phase = Phase::Waiting;
            if (!told && waiting && now - began >= times.notice) {
                told = true;
                waiting(mark.state);
            }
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
            case AskResult::NoBus: return {Claim::Kind::Shown, std::nullopt, mark.pid};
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
