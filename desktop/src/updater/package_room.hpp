#pragma once
// The room an install takes: the package's unpacked size, from the archive's
// own listing, and the free space of a folder's file system.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quorvane_desktop_lib::updater {

// The space the entries of the .tar.gz `package` take once unpacked, each
// rounded up to whole blocks; none when tar cannot list it (the install
// script then says why in its log).
std::optional<uint64_t> unpacked_size(const std::filesystem::path& package);

// The bytes a user may still write on the file system holding `dir`.
std::optional<uint64_t> free_bytes(const std::filesystem::path& dir);

}  // namespace quorvane_desktop_lib::updater
