/*
 * Fills buffers from getrandom and turns 16 such bytes into an identifier of 32 hex digits.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>

namespace quorvane_core::platform {

Status fill_random(std::span<unsigned char> out) {
    std::size_t got = 0;
    while (got < out.size()) {
        // A call may deliver fewer bytes than asked, so each pass requests only the rest; an empty
        // span makes no call.
        ssize_t r = ::getrandom(out.data() + got, out.size() - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            return fail(Error::io(errno));
        }
        got += static_cast<std::size_t>(r);
    }
    return {};
}

Result<std::string> random_uuid() {
    std::array<unsigned char, 16> b{};
    if (auto ok = fill_random(b); !ok) return fail(ok.error());
    // The low four bits stay random: 0xAB becomes 0x4B.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char hex[] = "0123456789abcdef";
    std::string id;
    id.reserve(32);
    for (unsigned char c : b) {
        id.push_back(hex[c >> 4]);
        id.push_back(hex[c & 0x0F]);
    }
    return id;
}

}  // namespace quorvane_core::platform
