// The discovery file reader: where the desktop's control server listens and
// with which token.
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "client/client.hpp"
#include "client/document.hpp"
#include "paths/paths.hpp"
#include "text/text.hpp"

namespace quorvane_core::client {

namespace {

struct Refused {};  // thrown from the parser callback to end the parse

Error bad_info() { return Error::invalid(std::string(bad_server_info_text)); }

}  // namespace

Result<ServerInfo> parse_server_info(std::string_view text) {
    Json doc;
    bool seen_port = false, seen_token = false;
    try {
        // The parsed object keeps one member per key, so a repeated "port" or
        // "token" has to be caught while parsing.
        Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
            if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
                depth > static_cast<int>(max_json_depth))
                throw Refused{};
            if (event == Json::parse_event_t::key && depth == 1) {
                const auto& key = parsed.get_ref<const std::string&>();
                bool* seen = key == "port" ? &seen_port : key == "token" ? &seen_token : nullptr;
                if (seen && *seen) throw Refused{};
                if (seen) *seen = true;
            }
            return true;
        };
        doc = Json::parse(text, watch);
    } catch (const Refused&) {
        return fail(bad_info());
    } catch (const nlohmann::json::exception&) {
        return fail(bad_info());
    }

    const Json* port = nullptr;
    const Json* token = nullptr;
    if (doc.is_object()) {
        auto p = doc.find("port");
        auto t = doc.find("token");
        if (p == doc.end() || t == doc.end()) return fail(bad_info());
        port = &*p;
        token = &*t;
    } else if (doc.is_array() && doc.size() == 2) {
        port = &doc[0];
        token = &doc[1];
    } else {
        return fail(bad_info());
    }
    // An integer token only: 8080.0 is a float and refused.
    if (!port->is_number_integer() || !token->is_string()) return fail(bad_info());
    // The parser keeps non-negative integers unsigned; negatives are refused.
    if (!port->is_number_unsigned() || port->get<uint64_t>() > 65535) return fail(bad_info());
    ServerInfo info;
    info.port = static_cast<uint16_t>(port->get<uint64_t>());
    info.token = token->get<std::string>();
    return info;
}

Result<ServerInfo> load_server_info(const fs::path& dir) {
    // Missing, unreadable (a folder, no permission) or not UTF-8: as if the
    // desktop were not running; the system's text helps nobody here.
    auto not_running = [] { return fail(Error::invalid(std::string(not_running_text))); };
    int fd = ::open((dir / "server.json").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return not_running();
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return not_running();
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!text::is_valid_utf8(text)) return not_running();
    return parse_server_info(text);
}

Result<ServerInfo> load_server_info() {
    auto dir = paths::app_dir();
    if (!dir) return fail(std::move(dir.error()));
    return load_server_info(*dir);
}

}  // namespace quorvane_core::client
