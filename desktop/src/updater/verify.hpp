#pragma once
// Package verification: the SHA-512 of a file against the release record's
// Base64 digest, decoded strictly (no white space inside, no stray bits).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_desktop_lib::updater {

// Standard Base64 with padding; none for any deviation.
std::optional<std::vector<uint8_t>> base64_decode_strict(std::string_view text);

// Empty on a match; otherwise the user text ("无法读取更新包: …",
// "更新包校验值无效" or "更新包校验失败，请重新下载"). Never deletes the file.
std::expected<void, std::string> verify_sha512(const std::filesystem::path& file,
                                               std::string_view digest_base64);

}  // namespace quorvane_desktop_lib::updater
