/*
 * Raises the soft descriptor limit to the hard one and keeps the earlier value, which the getter
 * hands out only after a raise succeeded.
 */
#include "platform/limits.hpp"

#include <atomic>

namespace quorvane_core::platform {

namespace {

// Written once at start, before any thread; read-only after.
struct Found {
    std::atomic<bool> raised{false};
    rlimit limit{};
};

Found& found() {
    static Found f;
    return f;
}

}  // namespace

void raise_descriptor_limit() {
    Found& f = found();
    if (f.raised.load(std::memory_order_acquire)) return;
    rlimit now{};
    if (::getrlimit(RLIMIT_NOFILE, &now) != 0 || now.rlim_cur == now.rlim_max) return;
    rlimit raised = now;
    raised.rlim_cur = now.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) return;
    // Stored before the flag: the release store pairs with the acquire load in
    // child_descriptor_limit, so a reader that sees true also sees this limit.
    f.limit = now;
    f.raised.store(true, std::memory_order_release);
}

std::optional<rlimit> child_descriptor_limit() {
    Found& f = found();
    if (!f.raised.load(std::memory_order_acquire)) return std::nullopt;
    return f.limit;
}

}  // namespace quorvane_core::platform
