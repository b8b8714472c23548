#pragma once
// The discovery file "server.json": where the control server listens and the
// token it expects. The command-line tool reads it; only this module writes it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace quorvane_core::server {

inline constexpr std::string_view discovery_file_name = "server.json";

struct ServerInfo {
    uint16_t port = 0;
    std::string token;
    bool operator==(const ServerInfo&) const = default;
};

// Compact {"port":N,"token":"…"}, no white space, no trailing line break.
std::string discovery_text(const ServerInfo& info);

// Creates or truncates the file with mode 0600 and writes the whole text.
Status write_discovery(const std::filesystem::path& file, const ServerInfo& info);

// Deletes the file only while it still names `token`: another copy of the
// application may have started since and written its own. Failures ignored.
void remove_discovery_if_ours(const std::filesystem::path& file, std::string_view token);

}  // namespace quorvane_core::server
