/*
 * Linear scans over an ordered list with exact, case-sensitive keys; both functions stop at the
 * first match, so later duplicates are neither changed nor read.
 */
#include "launch/env_list.hpp"

namespace quorvane_core::launch {

void upsert_env(EnvList& env, std::string_view key, std::string value) {
    for (auto& [k, v] : env) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    env.emplace_back(std::string(key), std::move(value));
}

std::optional<std::string> env_value(const EnvList& env, std::string_view key) {
    for (const auto& [k, v] : env)
        if (k == key) return v;
    return std::nullopt;
}

}  // namespace quorvane_core::launch
