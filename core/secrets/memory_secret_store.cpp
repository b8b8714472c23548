/*
 * Keeps secrets in a map under one mutex, which each method holds for its whole body. The three
 * store operations check the injected failure before they touch the map, so a failing call changes
 * nothing.
 */
#include "secrets/secret_store.hpp"

namespace quorvane_core::secrets {

Status MemorySecretStore::set(std::string_view account, std::string_view value) {
    std::lock_guard<std::mutex> hold(mu_);
    if (failure_) return fail(*failure_);
    items_.insert_or_assign(std::string(account), std::string(value));
    return {};
}

Result<std::optional<std::string>> MemorySecretStore::get(std::string_view account) {
    std::lock_guard<std::mutex> hold(mu_);
    if (failure_) return fail(*failure_);
    auto it = items_.find(account);
    if (it == items_.end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
}

Status MemorySecretStore::remove(std::string_view account) {
    std::lock_guard<std::mutex> hold(mu_);
    if (failure_) return fail(*failure_);
    // An absent account falls through to success, as the interface demands.
    if (auto it = items_.find(account); it != items_.end()) items_.erase(it);
    return {};
}

void MemorySecretStore::fail_with(std::optional<Error> e) {
    std::lock_guard<std::mutex> hold(mu_);
    failure_ = std::move(e);
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on writing;
// it ignores an injected failure.
std::map<std::string, std::string, std::less<>> MemorySecretStore::items() const {
    std::lock_guard<std::mutex> hold(mu_);
    return items_;
}

}  // namespace quorvane_core::secrets
