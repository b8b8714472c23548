#pragma once
// The product's identity, shared by both programs.

#include <cstdint>
#include <string_view>
#include <tuple>

namespace quorvane_core::model {

inline constexpr std::string_view product_name = "Quorvane";
// The version text is stored once in each program (product_version.cpp) and
// always read from there, never copied into the code by the optimiser, so a
// built program's version can be found in its file (the updater's end-to-end
// test labels its next release that way, in every build type).
extern const char product_version_text[];
inline constexpr std::string_view product_version{product_version_text, sizeof("0.1.1") - 1};

// (major, minor, patch) of a version text; never fails (bad pieces read as 0).
std::tuple<uint64_t, uint64_t, uint64_t> semver_parts(std::string_view version);

}  // namespace quorvane_core::model
