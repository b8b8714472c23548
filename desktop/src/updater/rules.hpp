#pragma once
// The updater's pure rules: version comparison, policy, file names, progress,
// header parsing and the user texts of request failures.

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "updater/updater.hpp"

namespace quorvane_desktop_lib::updater {

// Compares the (major, minor, patch) triples of two version texts.
std::strong_ordering compare_semver(std::string_view a, std::string_view b);

// "force" when the trimmed policy equals "force" ignoring ASCII case, else "recommend".
std::string normalize_policy(std::string_view policy);

// Forced when the policy is "force", or the running version is below the minimum.
bool force_update(std::string_view policy, std::string_view running,
                  const std::optional<std::string>& min_supported);

// The trimmed text, or none when it is absent or blank.
std::optional<std::string> blank_to_none(const std::optional<std::string>& s);

// The package's file name: the last path piece, filtered to [A-Za-z0-9._-],
// the platform's default when empty or hidden; none when it lacks the suffix.
std::optional<std::string> package_file_name(const std::optional<std::string>& raw,
                                             const UpdatePlatform& platform);

// "<filtered version>-<file name>", the name under "updates/".
std::string stored_name(std::string_view version, std::string_view file_name);

// Percent of a transfer; 0.0 when the total is unknown, never above 100.0.
double transfer_percent(uint64_t received, uint64_t total);

// A Content-Length value; 0 (unknown) for anything but optional "+" and digits.
uint64_t parse_content_length(std::string_view value);

// "{action}失败（HTTP {code}）" or "网络异常，无法{action}，请稍后重试".
std::string request_failure_text(std::string_view action, const FetchResult& failure);

// True when a focus-triggered check may start `elapsed` after the last one.
bool focus_gate_passes(std::chrono::steady_clock::duration elapsed, int64_t gate_s);

}  // namespace quorvane_desktop_lib::updater
