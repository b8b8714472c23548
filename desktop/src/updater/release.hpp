#pragma once
// The release record served by the maker's host, read strictly: a duplicate
// listed key, a wrong type or a malformed body makes the whole record unreadable.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane_desktop_lib::updater {

struct Artifact {
    std::optional<std::string> file_url;
    std::optional<std::string> file_name;
    std::optional<std::string> sha512;
};

struct PlatformPackage {
    std::optional<Artifact> updater;
    std::optional<Artifact> installer;
};

struct CurrentRelease {
    std::optional<std::string> version;
    std::optional<std::string> release_notes;
    std::optional<std::string> update_policy;
    std::optional<std::string> min_supported_version;
    std::optional<PlatformPackage> mac;
    std::optional<PlatformPackage> win;
    std::optional<PlatformPackage> linux_;  // "linux" (a macro name in GNU C++)
};

struct Envelope {
    int32_t code = 0;
    std::optional<std::string> message;
    std::optional<CurrentRelease> data;
};

struct ReleaseReading {
    enum Kind { Unreadable, Failure, NoRelease, Release };
    Kind kind = Unreadable;
    std::string message;     // Failure: the envelope's message, else "暂无已发布版本"
    CurrentRelease release;  // Release
};

// Parses the envelope; texts are kept exactly as decoded. Invalid UTF-8 is
// replaced before parsing; a byte-order mark is refused.
std::optional<Envelope> parse_envelope(std::string_view body);

// The envelope's outcome: code != 0 is a failure, no data is no release.
ReleaseReading read_release(std::string_view body);

}  // namespace quorvane_desktop_lib::updater
