/*
 * Turns the server's port and token into JSON text, writes it through a descriptor from
 * open_private, and later deletes the file if the token inside still matches. Writing reports its
 * failures to the caller as a Status, while removal swallows them.
 */
#include "server/discovery.hpp"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/platform.hpp"
#include "text/text.hpp"

namespace quorvane_core::server {

std::string discovery_text(const ServerInfo& info) {
    text::Json j = text::Json::object();
    j["port"] = info.port;
    j["token"] = info.token;
    return text::dump(j);
}

Status write_discovery(const std::filesystem::path& file, const ServerInfo& info) {
    const std::string body = discovery_text(info);
    auto fd = platform::open_private(file);
    if (!fd) return fail(fd.error());
    std::size_t done = 0;
    // One write may take only part of the text: if 30 of 90 bytes go out, done becomes 30 and the
    // next call starts there. An interrupted call retries with done unchanged.
    while (done < body.size()) {
        ssize_t n = ::write(*fd, body.data() + done, body.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close may overwrite errno.
            int err = errno;
            ::close(*fd);
            return fail(Error::io(err));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(*fd) != 0 && errno != EINTR) return fail(Error::io(errno));
    return {};
}

void remove_discovery_if_ours(const std::filesystem::path& file, std::string_view token) {
    try {
        std::ifstream in(file, std::ios::binary);
        if (!in) return;
        // The file is a few dozen bytes; anything far larger is not ours.
        std::string content;
        content.resize(4096);
        in.read(content.data(), static_cast<std::streamsize>(content.size()));
        content.resize(static_cast<std::size_t>(in.gcount()));
        // Malformed text gives a discarded value instead of an exception; it fails is_object, so
        // the file stays.
        auto j = nlohmann::json::parse(content, nullptr, /*allow_exceptions=*/false);
        if (!j.is_object()) return;
        auto it = j.find("token");
        if (it == j.end() || !it->is_string() || it->get_ref<const std::string&>() != token) return;
        std::error_code ec;
        std::filesystem::remove(file, ec);
    } catch (...) {
        // stop() never reports anything
    }
}

}  // namespace quorvane_core::server
