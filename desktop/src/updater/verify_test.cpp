// Package verification: SHA-512 against a strictly decoded Base64 digest.

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "testing/temp_tree.hpp"
#include "updater/verify.hpp"

namespace quorvane_desktop_lib::updater {
namespace {

namespace fs = std::filesystem;

// Gives a success a text of its own, so a check that expected a failure prints "<ok>" instead of
// reading an error that isn't there.
std::string failure_of(const std::expected<void, std::string>& r) {
    return r ? std::string("<ok>") : r.error();
}

const std::string abc_digest =
    "3a81oZNherrMQXNJriBBMRLm+k6JqX6iCp7u5ktV05ohkpkqJ0/BqDa6PCOj/uu9RU1EI2Q86A4qmslPpUyknw==";

// The same digest with only its last byte changed.
std::string last_byte_changed(const std::string& digest) {
    // Dereferenced unchecked, so the argument must be valid, non-empty Base64. Flipping one bit
    // keeps the length, which takes the row past the decoder and the length test to the byte
    // comparison.
    auto bytes = base64_decode_strict(digest);
    bytes->back() ^= 0x01;
    unsigned char out[96] = {};
    // 64 bytes become 88 characters and a terminating NUL, which fit in 96; the returned count
    // leaves out the NUL.
    int n = EVP_EncodeBlock(out, bytes->data(), static_cast<int>(bytes->size()));
    return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

// The digest must hold a '+' or '/' for this to change it; abc_digest has both, so the result
// reaches characters b64_value refuses.
std::string url_safe(std::string s) {
    for (char& c : s) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return s;
}

TEST(VerifySha512, DigestTable) {
    quorvane_core::testing::TempTree t;
    auto file = t.write("pkg", "abc");
    std::string stray = abc_digest;
    // The third character from the end is the last before "==". It goes from 'w', 48, to 'x', 49,
    // which sets bit 0 of the four that must be zero.
    stray.replace(stray.size() - 3, 1, "x");  // "…knx==": bits below the padding set
    // No failure text means the digest must be accepted. White space around the digest passes,
    // while a line break within it fails.
    struct Row {
        std::string digest;
        std::optional<std::string> failure;
    } rows[] = {
        {abc_digest, std::nullopt},
        {" \n" + abc_digest + " \n", std::nullopt},
        {"\u3000" + abc_digest, std::nullopt},
        {url_safe(abc_digest), "更新包校验值无效"},
        {abc_digest.substr(0, abc_digest.size() - 2), "更新包校验值无效"},
        {stray, "更新包校验值无效"},
        {abc_digest.substr(0, 40) + "\n" + abc_digest.substr(40), "更新包校验值无效"},
        {"", "更新包校验失败，请重新下载"},
        {"QUJD", "更新包校验失败，请重新下载"},  // valid Base64 of the wrong length
        {last_byte_changed(abc_digest), "更新包校验失败，请重新下载"},
        {"GphAwnpc8i2rBgzdioPaKw+8sa61LU+dOJS2OQg+IFpas/avrushuOmbXg/pPar6q+7ydNpdbq3MnbNuW29kxA==",
         "更新包校验失败，请重新下载"},
    };
    for (const auto& r : rows) {
        auto got = verify_sha512(file, r.digest);
        if (r.failure)
            EXPECT_EQ(failure_of(got), *r.failure) << r.digest;
        else
            EXPECT_TRUE(got.has_value()) << r.digest << ": " << failure_of(got);
    }
    EXPECT_TRUE(fs::exists(file));  // verification never deletes
}

// An empty file gives end of file on the first read, so its digest is finished without any data.
// The two failures arise at different steps: the missing file in open, the directory in read,
// since a directory can be opened read-only.
TEST(VerifySha512, EmptyFileAndUnreadableFiles) {
    quorvane_core::testing::TempTree t;
    EXPECT_TRUE(verify_sha512(t.write("empty", ""),
                              "z4PhNX7vuL3xVChQ1m2AB9Yg5AULVxXcg/SpIdNs6c5H0NE8XYXysP+DGNKHfuwvY7kxvUdBeoGlODJ6+SfaPg==")
                    .has_value());
    EXPECT_EQ(failure_of(verify_sha512(t / "missing", abc_digest)),
              "无法读取更新包: No such file or directory (os error 2)");
    EXPECT_EQ(failure_of(verify_sha512(t.dir("dir"), abc_digest)),
              "无法读取更新包: Is a directory (os error 21)");
}

TEST(Base64Strict, Table) {
    // An empty `want` string still demands a decoded value; std::nullopt demands a refusal.
    struct Row {
        const char* text;
        std::optional<std::string> want;
    } rows[] = {
        {"", ""},           {"QQ==", "A"},      {"QUI=", "AB"},     {"QUJD", "ABC"},
        {"QR==", std::nullopt},  {"QUJ=", std::nullopt},  {"QQ=", std::nullopt},
        {"Q===", std::nullopt},  {"QQ==QUJD", std::nullopt}, {"QU=D", std::nullopt},
        {"QU D", std::nullopt},  {"QUJD\n", std::nullopt},   {"====", std::nullopt},
    };
    for (const auto& r : rows) {
        auto got = base64_decode_strict(r.text);
        if (!r.want) {
            EXPECT_FALSE(got) << r.text;
        } else {
            // Stops the test before the next line would dereference a missing result.
            ASSERT_TRUE(got) << r.text;
            EXPECT_EQ(std::string(got->begin(), got->end()), *r.want) << r.text;
        }
    }
}

}  // namespace
}  // namespace quorvane_desktop_lib::updater
