// The release record reader: strict about shape and repeated keys, lenient
// only where the record allows (null for missing, unknown keys skipped).

#include <gtest/gtest.h>

#include "updater/release.hpp"

namespace quorvane_desktop_lib::updater {
namespace {

using K = ReleaseReading::Kind;

// With code 0, a missing or null data reads as NoRelease and an object as Release; the nonzero
// codes here, negative ones included, give Failure even when data comes first. The default text
// replaces a missing or null message, while an empty or padded one is kept as sent. Repeated keys
// and a stray \xFF byte pass inside unknown values.
TEST(ReleaseReader, Outcomes) {
    struct Row {
        std::string body;
        K kind;
        std::string message;
    } rows[] = {
        {R"({"code":0})", K::NoRelease, ""},
        {R"({"code":0,"data":null})", K::NoRelease, ""},
        {R"({"code":-0})", K::NoRelease, ""},
        {R"({"code":3})", K::Failure, "暂无已发布版本"},
        {R"({"code":3,"message":" 维护 "})", K::Failure, " 维护 "},
        {R"({"code":3,"message":""})", K::Failure, ""},
        {R"({"code":-2147483648,"message":null})", K::Failure, "暂无已发布版本"},
        {" \n{\"code\":0,\"x\":{\"a\":1,\"a\":2},\"y\":[1,{\"z\":null}],\"y\":2}\t", K::NoRelease, ""},
        {R"({"code":0,"data":{"mac":{"x":[{"updater":1}]}}})", K::Release, ""},
        {"{\"code\":0,\"x\":\"\xFF\"}", K::NoRelease, ""},
        {R"({"data":{"version":"1"},"code":2147483647})", K::Failure, "暂无已发布版本"},
    };
    // The body is streamed into both checks, since the rows have no names to tell which one
    // failed.
    for (const auto& r : rows) {
        ReleaseReading got = read_release(r.body);
        EXPECT_EQ(got.kind, r.kind) << r.body;
        EXPECT_EQ(got.message, r.message) << r.body;
    }
}

// The code has to be a plain integer within 32 bits: 2147483647 is read above, 2147483648 is
// refused here. A known key may not repeat, even when one of the two is null, and a wrongly typed
// platform is refused even beside a nonzero code. A form feed after the object and a byte order
// mark before it also count as stray text.
TEST(ReleaseReader, UnreadableBodies) {
    const std::string rows[] = {
        R"({"data":{}})",
        R"({"code":0.0})",
        R"({"code":1e0})",
        R"({"code":"0"})",
        R"({"code":null})",
        R"({"code":true})",
        R"({"code":2147483648})",
        R"({"code":-2147483649})",
        R"({"code":0,"code":0})",
        R"({"code":0,"message":"a","message":null})",
        R"({"code":0,"data":null,"data":null})",
        R"({"code":0,"data":{"win":"x"}})",
        R"({"code":0,"data":{"version":1}})",
        R"({"code":0,"data":{"linux":[]}})",
        R"({"code":0,"data":{"mac":{"updater":{"sha512":"a","sha512":"b"}}}})",
        R"({"code":1,"data":{"mac":5}})",
        "",
        R"({"code":0} x)",
        "{\"code\":0}\f",
        "[]",
        "5",
        "\xEF\xBB\xBF{\"code\":0}",
        R"({"code":0)",
    };
    for (const auto& body : rows) EXPECT_EQ(read_release(body).kind, K::Unreadable) << body;
}

// Padding stays in the version, and null reads as absent for a text, a platform and a package
// alike. The repeated "x" sits under the unknown key "extra", so it does not spoil the record.
TEST(ReleaseReader, RecordFieldsKeptAsSent) {
    ReleaseReading got = read_release(R"({"code":0,"data":{
        "version":" 0.2.0 ","releaseNotes":"修复","updatePolicy":"force","minSupportedVersion":null,
        "mac":null,
        "win":{"installer":{"fileUrl":"https://w"}},
        "linux":{"updater":{"fileUrl":"https://h/p.tar.gz","fileName":"Q.tar.gz","sha512":"abc="},
                 "installer":null,"extra":{"updater":{"x":1,"x":2}}}}})");
    ASSERT_EQ(got.kind, K::Release);
    const CurrentRelease& r = got.release;
    EXPECT_EQ(r.version, " 0.2.0 ");
    EXPECT_EQ(r.release_notes, "修复");
    EXPECT_EQ(r.update_policy, "force");
    EXPECT_FALSE(r.min_supported_version);
    EXPECT_FALSE(r.mac);
    // ASSERT rather than EXPECT, because the next line dereferences both values.
    ASSERT_TRUE(r.win && r.win->installer);
    EXPECT_EQ(r.win->installer->file_url, "https://w");
    ASSERT_TRUE(r.linux_ && r.linux_->updater);
    EXPECT_FALSE(r.linux_->installer);
    EXPECT_EQ(r.linux_->updater->file_url, "https://h/p.tar.gz");
    EXPECT_EQ(r.linux_->updater->file_name, "Q.tar.gz");
    EXPECT_EQ(r.linux_->updater->sha512, "abc=");
}

// Deep nesting inside an unknown value is skipped without recursion.
TEST(ReleaseReader, DeepNestingDoesNotExhaustTheStack) {
    // The brackets balance, so the body is valid and must give the same result as a bare code 0.
    std::string deep = R"({"code":0,"x":)" + std::string(200000, '[') + std::string(200000, ']') + "}";
    EXPECT_EQ(read_release(deep).kind, K::NoRelease);
}

}  // namespace
}  // namespace quorvane_desktop_lib::updater
