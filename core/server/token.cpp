#include "server/token.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace quorvane_core::server {

namespace {

Status fill_random(unsigned char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::getrandom(out + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            return fail(Error::io(errno));
        }
        got += static_cast<std::size_t>(r);
    }
    return {};
}

}  // namespace

Result<std::string> make_token() {
    std::array<unsigned char, 32> bytes{};
    if (auto ok = fill_random(bytes.data(), bytes.size()); !ok) return fail(ok.error());
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    token.reserve(64);
    for (std::size_t u = 0; u < 2; ++u) {
        unsigned char* b = bytes.data() + u * 16;
        b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
        b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
        for (std::size_t i = 0; i < 16; ++i) {
            token.push_back(hex[b[i] >> 4]);
            token.push_back(hex[b[i] & 0x0F]);
        }
    }
    return token;
}

}  // namespace quorvane_core::server
