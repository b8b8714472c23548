#pragma once
// The product's identity, shared by both programs.

#include <cstdint>
#include <string_view>
#include <tuple>

namespace quorvane_core::model {

inline constexpr std::string_view product_name = "Quorvane";
inline constexpr std::string_view product_version = "0.1.1";

// (major, minor, patch) of a version text; never fails (bad pieces read as 0).
std::tuple<uint64_t, uint64_t, uint64_t> semver_parts(std::string_view version);

}  // namespace quorvane_core::model
