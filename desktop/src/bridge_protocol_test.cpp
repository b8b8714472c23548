/*
 * Pins down the contract between the page's scripts and the application: which request texts
 * parse, what the answer envelopes look like byte for byte, which page addresses may call, and how
 * events are turned into script. The tests call free functions and share no state, so they can run
 * in any order. Envelopes and scripts are compared as whole strings, so a change in key order or
 * escaping fails here.
 */
#include "bridge_protocol.hpp"

#include <gtest/gtest.h>

#include "app_context.hpp"

namespace {

using namespace quorvane_desktop_lib;
using quorvane_core::text::Json;

TEST(Bridge, RequestsAndEnvelopes) {
    auto r = parse_bridge_request(R"({"cmd":"get_logs","args":{"projectId":"p"}})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->cmd, "get_logs");
    EXPECT_EQ(r->args, Json::parse(R"({"projectId":"p"})"));
    // Arguments may be left out: the request is still accepted and its args are null.
    EXPECT_TRUE(parse_bridge_request(R"({"cmd":"list_projects"})")->args.is_null());
    // The cases fail for different reasons: no JSON at all, JSON that is not an object, a command
    // that is not a string, and a command that is absent.
    for (const char* bad : {"", "[]", "{\"cmd\":1}", "{\"args\":{}}", "not json"})
        EXPECT_FALSE(parse_bridge_request(bad)) << bad;

    // Invalid UTF-8 in an answer becomes U+FFFD instead of failing.
    EXPECT_EQ(ok_envelope(Json::parse(R"({"a":[1,"中文"]})")), R"({"ok":true,"data":{"a":[1,"中文"]}})");
    EXPECT_EQ(ok_envelope(Json(std::string("x\xff"))), "{\"ok\":true,\"data\":\"x\xef\xbf\xbd\"}");
    EXPECT_EQ(ok_envelope(nullptr), R"({"ok":true,"data":null})");
    EXPECT_EQ(error_envelope("未找到项目"), R"({"ok":false,"error":"未找到项目"})");
}

TEST(Bridge, OnlyTheAppsOwnPagesMayCall) {
    EXPECT_TRUE(is_app_page("quorvane://localhost/index.html"));
    EXPECT_TRUE(is_app_page("quorvane://localhost/index.html#x"));
    for (const char* uri : {"https://example.com/", "quorvane://localhost.evil/", "quorvane://other/index.html",
                            "file:///tmp/x.html", "about:blank", ""})
        EXPECT_FALSE(is_app_page(uri)) << uri;
}

TEST(Bridge, TheDevelopmentServersPageIsOneOriginExactly) {
    struct Case {
        const char* uri;
        bool dev, embedded;
    } cases[] = {
        {"http://127.0.0.1:1420/", true, false},
        {"http://127.0.0.1:1420/src/main.tsx?t=1", true, false},
        {"quorvane://localhost/index.html", false, true},
        {"http://localhost:1420/", false, false},
        {"http://127.0.0.1:14200/", false, false},
        {"http://127.0.0.1:1420.evil.test/", false, false},
        {"http://127.0.0.1:142/", false, false},
        {"https://127.0.0.1:1420/", false, false},
        {"http://127.0.0.1/", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_app_page(c.uri, dev_page_origin), c.dev) << c.uri;
        // The same addresses are tried against the embedded origin, so accepting one origin cannot
        // quietly admit the other.
        EXPECT_EQ(is_app_page(c.uri, "quorvane://localhost/"), c.embedded) << c.uri;
    }
    // This test program is built like a release: the embedded page only.
    EXPECT_FALSE(build_app_context().page_from_dev_server);
    EXPECT_FALSE(is_app_page("http://127.0.0.1:1420/"));
}

TEST(Bridge, HugeMessagesAreRefusedAndLongErrorsShortened) {
    // Builds a valid request of exactly `size` bytes by padding the path. The fixed parts take 37
    // + 3 bytes, so a size below 40 would wrap the unsigned subtraction.
    auto request_of = [](std::size_t size) {
        std::string head = R"({"cmd":"add_project","args":{"path":")", tail = R"("}})";
        return head + std::string(size - head.size() - tail.size(), 'a') + tail;
    };
    // The limit is inclusive: a message of exactly this size parses, and one byte more is refused.
    auto at_most = parse_bridge_request(request_of(max_bridge_message));
    ASSERT_TRUE(at_most);
    EXPECT_EQ(at_most->cmd, "add_project");
    auto above = parse_bridge_request(request_of(max_bridge_message + 1));
    ASSERT_FALSE(above);
    EXPECT_EQ(above.error(), bridge_message_too_large);

    // A long value quoted in an error keeps the message's start and its end.
    std::string path = "/home/u/";
    // Each character takes three bytes, about 9 MB in all, so a cut at an arbitrary byte could
    // split one; the UTF-8 check below would notice.
    for (int i = 0; i < 3'000'000; ++i) path += "中";
    std::string text = "项目目录不存在: " + path + "/end";
    Json env = Json::parse(error_envelope(text));
    std::string shown = env["error"].get<std::string>();
    // The limit counts the kept text only; the ellipsis comes on top with its three bytes.
    EXPECT_LE(shown.size(), max_error_text + std::string("…").size());
    EXPECT_TRUE(shown.starts_with("项目目录不存在: /home/u/中")) << shown.substr(0, 40);
    EXPECT_TRUE(shown.ends_with("中/end"));
    EXPECT_NE(shown.find("…"), std::string::npos);
    EXPECT_TRUE(quorvane_core::text::is_valid_utf8(shown));
    // A text of the largest length is kept whole.
    std::string whole(max_error_text, 'x');
    EXPECT_EQ(Json::parse(error_envelope(whole))["error"], whole);
}

TEST(Bridge, EventsAreScriptCallsWithJsonArguments) {
    // The `&&` guard makes the script do nothing in a page that has not defined the receiving
    // function yet.
    EXPECT_EQ(event_script("updater:status", Json::parse(R"({"state":"idle"})")),
              R"(window.__quorvaneEmit&&window.__quorvaneEmit("updater:status",{"state":"idle"}))");
    EXPECT_EQ(event_script("focus", Json(true)), R"(window.__quorvaneEmit&&window.__quorvaneEmit("focus",true))");
    // A name cannot end the string it sits in.
    EXPECT_EQ(event_script("a\")+alert(1", nullptr),
              R"(window.__quorvaneEmit&&window.__quorvaneEmit("a\")+alert(1",null))");
}

}  // namespace
