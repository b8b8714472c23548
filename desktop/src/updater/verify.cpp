// SHA-512 through OpenSSL's EVP interface and a strict Base64 decoder.
// EVP_DecodeBlock is not used: it skips white space, keeps stray bits and
// reports the padded length, so two different texts would name one digest.

#include "updater/verify.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "error/error.hpp"
#include "text/text.hpp"

namespace quorvane_desktop_lib::updater {

namespace {

int b64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Closes the descriptor on whichever return path is taken. One owner per descriptor: a copy of
// this struct would close the same number twice.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

std::string read_failure(int err) {
    return "无法读取更新包: " + quorvane_core::Error::io(err).display();
}

}  // namespace

std::optional<std::vector<uint8_t>> base64_decode_strict(std::string_view t) {
    if (t.size() % 4 != 0) return std::nullopt;
    size_t pad = 0;
    // Only the count of padding characters is taken here; the loop checks what stands before them.
    // "Q===" counts as 2, and its second character then fails the lookup.
    if (!t.empty() && t.back() == '=') pad = (t.size() >= 2 && t[t.size() - 2] == '=') ? 2 : 1;
    std::vector<uint8_t> out;
    out.reserve(t.size() / 4 * 3);
    for (size_t i = 0; i < t.size(); i += 4) {
        bool last = i + 4 == t.size();
        int v[4];
        for (size_t k = 0; k < 4; ++k) {
            if (last && k >= 4 - pad) {
                v[k] = 0;
                continue;
            }
            v[k] = b64_value(t[i + k]);
            if (v[k] < 0) return std::nullopt;  // includes '=' anywhere but the end
        }
        uint32_t n = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) |
                     uint32_t(v[3]);
        if (last && pad == 2) {
            // One byte takes six bits from the first character and two from the second, so the
            // second's low four must be zero. In "QQ==" Q is 16 and n >> 16 gives 65, 'A'. "QR=="
            // would give the same byte, but R is 17 and leaves bit 0 set.
            if (v[1] & 0x0F) return std::nullopt;
            out.push_back(uint8_t(n >> 16));
        } else if (last && pad == 1) {
            if (v[2] & 0x03) return std::nullopt;
            out.push_back(uint8_t(n >> 16));
            out.push_back(uint8_t(n >> 8));
        } else {
            out.push_back(uint8_t(n >> 16));
            out.push_back(uint8_t(n >> 8));
            out.push_back(uint8_t(n));
        }
    }
    return out;
}

std::expected<void, std::string> verify_sha512(const std::filesystem::path& file,
                                               std::string_view digest_base64) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(read_failure(errno));
    FdCloser closer{fd};

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha512(), nullptr) != 1)
        return std::unexpected(read_failure(ENOMEM));
    std::vector<unsigned char> buf(64 * 1024);
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            // A signal interrupted the read before any data arrived; trying again loses nothing.
            if (errno == EINTR) continue;
            return std::unexpected(read_failure(errno));
        }
        if (n == 0) break;
        EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n));
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int md_len = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &md_len);

    // Decoded after the file has been read, so an unreadable file is reported as such even if the
    // digest text is bad too.
    auto expected = base64_decode_strict(quorvane_core::text::trim(digest_base64));
    if (!expected) return std::unexpected(std::string("更新包校验值无效"));
    // The lengths come first because CRYPTO_memcmp reads 64 bytes from both sides. "QUJD" decodes
    // to 3 bytes, so it ends here as a mismatch and not as an invalid digest.
    if (expected->size() != 64 || md_len != 64 ||
        CRYPTO_memcmp(expected->data(), md, 64) != 0)
        return std::unexpected(std::string("更新包校验失败，请重新下载"));
    return {};
}

}  // namespace quorvane_desktop_lib::updater
