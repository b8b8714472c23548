#pragma once
// The ordered environment entries a run's child gets on top of the
// application's environment. Holds secret values: never log it.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane_core::launch {

using EnvList = std::vector<std::pair<std::string, std::string>>;

// The first entry with exactly this key gets the value, else it is appended.
void upsert_env(EnvList& env, std::string_view key, std::string value);
// The value of the first entry with exactly this key.
std::optional<std::string> env_value(const EnvList& env, std::string_view key);

}  // namespace quorvane_core::launch
