#include "bridge_protocol.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quorvane_desktop_lib;
using quorvane_core::text::Json;

TEST(Bridge, RequestsAndEnvelopes) {
    auto r = parse_bridge_request(R"({"cmd":"get_logs","args":{"projectId":"p"}})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->cmd, "get_logs");
    EXPECT_EQ(r->args, Json::parse(R"({"projectId":"p"})"));
    EXPECT_TRUE(parse_bridge_request(R"({"cmd":"list_projects"})")->args.is_null());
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

TEST(Bridge, EventsAreScriptCallsWithJsonArguments) {
    EXPECT_EQ(event_script("updater:status", Json::parse(R"({"state":"idle"})")),
              R"(window.__quorvaneEmit&&window.__quorvaneEmit("updater:status",{"state":"idle"}))");
    EXPECT_EQ(event_script("focus", Json(true)), R"(window.__quorvaneEmit&&window.__quorvaneEmit("focus",true))");
    // A name cannot end the string it sits in.
    EXPECT_EQ(event_script("a\")+alert(1", nullptr),
              R"(window.__quorvaneEmit&&window.__quorvaneEmit("a\")+alert(1",null))");
}

}  // namespace
