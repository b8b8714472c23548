/*
 * Runs call_tool and its argument readers against a fake desk that records the operations it
 * receives. The fixture fills the desk with two projects, one group and one configuration, and the
 * tests then compare both the answer and the recorded calls, which shows how far a call got before
 * it stopped. Tables of cases share one desk inside a test, so those that look at recorded calls
 * clear them before each case. Expected messages are compared in full, so a change of wording in
 * the readers has to be repeated here.
 */
#include "mcp_call.hpp"

#include <gtest/gtest.h>

#include "client/client.hpp"
#include "mcp_tools.hpp"
#include "testing/fake_operations.hpp"

namespace {

using namespace quorvane::mcp;
using quorvane_core::testing::FakeOperations;
using Calls = std::vector<std::vector<std::string>>;

// The ids differ from each other and from the names, so passing on the given name, or the id of
// the wrong record, shows up in the recorded calls.
const std::string api_id = "0123456789abcdef0123456789abcdef";
const std::string web_id = "fedcba9876543210fedcba9876543210";
const std::string grp_id = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string dev_id = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
// What the live desk answers while no desktop application is running.
const std::string down_text(quorvane_core::client::not_running_text);

// GoogleTest builds a new fixture for each test, so recorded calls and injected errors do not
// carry over from one test to another, only between the cases of one table.
struct ToolCall : ::testing::Test {
    FakeOperations desk;

    void SetUp() override {
        model::ProjectView api;
        api.id = api_id;
        api.name = "api";
        model::ProjectView web;
        web.id = web_id;
        web.name = "web";
        desk.projects = {api, web};
        model::GroupView g;
        g.id = grp_id;
        g.name = "全部";
        desk.groups = {g};
        model::RunConfig dev;
        dev.id = dev_id;
        dev.name = "dev";
        // The cases use this one configuration with both api and web; which project was asked for
        // shows only in the recorded list_configs call.
        desk.configs = {dev};
        // get_project_status is expected to report this status and pid.
        desk.snapshot.status = model::RunStatus::Running;
        desk.snapshot.pid = 4242;
    }

    // `arguments` is set even when args is null, so this helper can send an explicit null but
    // cannot leave the member out. A test for the absent member has to use call_tool directly.
    Outcome<Json> call(const std::string& name, Json args) {
        Json params = Json::object();
        params["name"] = name;
        params["arguments"] = std::move(args);
        return call_tool(desk, params);
    }

    // The text of a tool result, checked to be an error or not.
    static std::string text_of(const Outcome<Json>& r, bool want_error) {
        EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
        // EXPECT_TRUE does not stop the function, and reading the value of a failed result would
        // be undefined. ASSERT_TRUE is not possible in a function that returns a value.
        if (!r) return {};
        EXPECT_EQ((*r)["isError"], want_error) << r->dump();
        return (*r)["content"][0]["text"].get<std::string>();
    }

    // A tool failure comes back from call_tool as a Tool failure, which the
    // loop turns into an isError result.
    static std::string tool_failure(const Outcome<Json>& r) {
        EXPECT_FALSE(r.has_value());
        // An unexpected success returns its dump, so the caller's comparison fails too and prints
        // what came back.
        if (r) return r->dump();
        EXPECT_EQ(r.error().kind, Failure::Kind::Tool);
        return r.error().message;
    }
};

TEST_F(ToolCall, NameChecksAreProtocolErrors) {
    struct Case {
        const char* what;
        Json params;
        std::string message;
    };
    // Names are matched exactly, without trimming or case folding. In the "blank kept" row the
    // message has two spaces: one from the message itself and one from the name.
    std::vector<Case> cases = {
        {"no params", nullptr, "tools/call 缺少 name"},
        {"params an array", Json::array({"list_projects"}), "tools/call 缺少 name"},
        {"name missing", Json::parse(R"({"arguments":{}})"), "tools/call 缺少 name"},
        {"name a number", Json::parse(R"({"name":1})"), "tools/call 缺少 name"},
        {"not in catalogue", Json::parse(R"({"name":"list_project"})"), "未知工具 list_project"},
        {"blank kept", Json::parse(R"({"name":" list_projects"})"), "未知工具  list_projects"},
        {"case differs", Json::parse(R"({"name":"List_Projects"})"), "未知工具 List_Projects"},
    };
    for (const auto& c : cases) {
        auto r = call_tool(desk, c.params);
        // ASSERT rather than EXPECT, because error() must not be read from a result that holds a
        // value.
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_EQ(r.error().kind, Failure::Kind::Rpc) << c.what;
        EXPECT_EQ(r.error().code, -32602) << c.what;
        EXPECT_EQ(r.error().message, c.message) << c.what;
    }
    // The name is refused before anything is asked of the desk.
    EXPECT_TRUE(desk.calls().empty());
}

TEST_F(ToolCall, ArgumentsMustBeAnObjectOrAbsent) {
    // An empty array is refused like any other non-object, even though list_projects needs no
    // arguments.
    EXPECT_EQ(tool_failure(call("list_projects", Json::array())), "arguments 必须是对象");
    EXPECT_EQ(tool_failure(call("list_projects", "x")), "arguments 必须是对象");
    EXPECT_TRUE(desk.calls().empty());

    // Explicit null and a missing member are both read as an empty arguments object, so each of
    // these two calls reaches the desk once.
    text_of(call("list_projects", nullptr), false);
    text_of(call_tool(desk, Json::parse(R"({"name":"list_projects"})")), false);
    EXPECT_EQ(desk.call_words(), (Calls{{"list_projects"}, {"list_projects"}}));
}

TEST_F(ToolCall, RequiredText) {
    const std::string ascii500(500, 'a');
    std::string cjk500;
    // Each of these characters takes three bytes in UTF-8, so a limit counted in bytes would
    // refuse this text.
    for (int i = 0; i < 500; ++i) cjk500 += "项";
    struct Case {
        const char* what;
        Json value;  // discarded when null and `absent`
        // Keeps a missing key apart from an explicit null, which get different messages: the first
        // "needs a value", the second "must be a string".
        bool absent;
        std::string want;  // text, or the failure message
        bool ok;
    };
    // The rows sit on both sides of the limit: 500 characters pass, 501 fail, and 500 with blanks
    // around them pass because trimming comes first. The blank row uses U+3000 and the padded one
    // U+00A0, so trimming must cover more than ASCII white space.
    std::vector<Case> cases = {
        {"absent", nullptr, true, "参数 project 需要填写项目名称或 id", false},
        {"blank", " \t\u3000 ", false, "参数 project 需要填写项目名称或 id", false},
        {"null", nullptr, false, "参数 project 必须是字符串", false},
        {"number", 7, false, "参数 project 必须是字符串", false},
        {"padded", "\u00a0 api \r\n", false, "api", true},
        {"500 ascii", ascii500, false, ascii500, true},
        {"501 ascii", ascii500 + "b", false, "参数 project 过长", false},
        {"500 chinese (1500 bytes)", cjk500, false, cjk500, true},
        {"500 padded", "  " + ascii500 + "  ", false, ascii500, true},
        // U+200B is not white space: kept, so it counts.
        {"zero width space counts", ascii500 + "\u200b", false, "参数 project 过长", false},
    };
    for (const auto& c : cases) {
        Json args = Json::object();
        if (!c.absent) args["project"] = c.value;
        auto r = require_text(args, "project", "项目名称或 id");
        ASSERT_EQ(r.has_value(), c.ok) << c.what;
        EXPECT_EQ(c.ok ? *r : r.error().message, c.want) << c.what;
    }
}

TEST_F(ToolCall, OptionalTextBlankIsNone) {
    struct Case {
        Json args;
        std::optional<std::string> want;
        // Left empty when the reader should succeed; `want` is then the expected optional, with
        // nullopt for no value.
        std::string error;
    };
    std::vector<Case> cases = {
        {Json::object(), std::nullopt, ""},
        {Json::parse(R"({"profile":null})"), std::nullopt, ""},
        {Json::parse(R"({"profile":"   "})"), std::nullopt, ""},
        {Json::parse(R"({"profile":"  local  "})"), "local", ""},
        {Json::parse(R"({"profile":true})"), std::nullopt, "参数 profile 必须是字符串"},
        {Json{{"profile", std::string(501, 'p')}}, std::nullopt, "参数 profile 过长"},
    };
    for (const auto& c : cases) {
        auto r = optional_text(c.args, "profile");
        if (!c.error.empty()) {
            ASSERT_FALSE(r.has_value()) << c.args.dump();
            EXPECT_EQ(r.error().message, c.error);
        } else {
            ASSERT_TRUE(r.has_value()) << c.args.dump();
            // *r is itself an optional, so this comparison covers both "no value" and the trimmed
            // text.
            EXPECT_EQ(*r, c.want) << c.args.dump();
        }
    }
}

TEST_F(ToolCall, TailIsAWholeNumberFrom1To2000) {
    struct Case {
        const char* json;  // the arguments object
        uint64_t want;     // 0: refused
    };
    // The rows reach each number branch of tail_arg: 0 and 18446744073709551615 are parsed as
    // unsigned, -5 as signed, and 5e1, -0.0 and 1e300 as floats. 2000.5 fails the range check,
    // while 2.5 is within range and fails only as a fraction.
    std::vector<Case> cases = {
        {R"({})", 200},
        {R"({"tail":null})", 200},
        {R"({"tail":1})", 1},
        {R"({"tail":2000})", 2000},
        {R"({"tail":100.0})", 100},
        {R"({"tail":5e1})", 50},
        {R"({"tail":2001})", 0},
        {R"({"tail":0})", 0},
        {R"({"tail":-5})", 0},
        {R"({"tail":-0.0})", 0},
        {R"({"tail":2.5})", 0},
        {R"({"tail":2000.5})", 0},
        {R"({"tail":"100"})", 0},
        {R"({"tail":true})", 0},
        {R"({"tail":[50]})", 0},
        {R"({"tail":{}})", 0},
        {R"({"tail":18446744073709551615})", 0},
        {R"({"tail":1e300})", 0},
    };
    for (const auto& c : cases) {
        auto r = tail_arg(Json::parse(c.json));
        // Zero can stand for "refused" because it lies outside the accepted range of 1 to 2000 and
        // is never a valid result.
        if (c.want) {
            ASSERT_TRUE(r.has_value()) << c.json;
            EXPECT_EQ(*r, c.want) << c.json;
        } else {
            ASSERT_FALSE(r.has_value()) << c.json;
            EXPECT_EQ(r.error().message, "参数 tail 必须是 1 到 2000 的整数") << c.json;
        }
    }
}

// Each tool reaches the desk operation of its purpose with the resolved id,
// never the text it was given. A call reads as its operation and arguments,
// "-" for none; a log query as after, limit, grep, level.
TEST_F(ToolCall, EachToolCallsItsOperationWithResolvedIds) {
    struct Case {
        std::string tool;
        std::string args;
        Calls want;
    };
    // The lookup that comes first in the expected calls: tools working on a project begin with
    // list_projects, those on a group with list_groups. For the two list tools it is the whole
    // call.
    const std::vector<std::string> lp{"list_projects"}, lg{"list_groups"};
    std::vector<Case> cases = {
        {"list_projects", "{}", {lp}},
        {"get_project_status", R"({"project":" api "})", {lp, {"status", api_id}}},
        {"start_project", R"({"project":"api"})", {lp, {"start", api_id, "-", "-"}}},
        {"start_project", R"({"project":"api","config":"dev","profile":" local "})",
         {lp, {"list_configs", api_id}, {"start", api_id, dev_id, "local"}}},
        // A blank config means the default: no configuration lookup at all.
        {"start_project", R"({"project":"api","config":"  ","profile":"  "})", {lp, {"start", api_id, "-", "-"}}},
        {"stop_project", R"({"project":")" + web_id + R"("})", {lp, {"stop", web_id}}},
        {"restart_project", R"({"project":"web","config":")" + dev_id + R"("})",
         {lp, {"list_configs", web_id}, {"restart", web_id, dev_id, "-"}}},
        {"list_groups", "{}", {lg}},
        {"start_group", R"({"group":"全部"})", {lg, {"start_group", grp_id}}},
        {"stop_group", R"({"group":"全部"})", {lg, {"stop_group", grp_id}}},
        {"restart_group", R"({"group":")" + grp_id + R"("})", {lg, {"restart_group", grp_id}}},
        {"get_project_logs", R"({"project":"api"})", {lp, {"logs", api_id, "-", "200", "-", "-"}}},
        {"get_project_logs", R"({"project":"api","tail":100.0})", {lp, {"logs", api_id, "-", "100", "-", "-"}}},
        {"search_project_logs", R"({"project":"api","query":" ERROR ","tail":5})",
         {lp, {"logs", api_id, "-", "5", "ERROR", "-"}}},
        {"exec_script", R"({"project":"web","script":" build ","version":" 1.2.3 "})",
         {lp, {"exec_script", web_id, "-", "build", "1.2.3"}}},
        {"exec_script", R"({"project":"web","script":"build","config":"dev","version":""})",
         {lp, {"list_configs", web_id}, {"exec_script", web_id, dev_id, "build", "-"}}},
        {"cancel_script", R"({"project":"web"})", {lp, {"cancel_script", web_id}}},
        {"get_script_run", R"({"project":"web"})", {lp, {"script_run", web_id}}},
        {"get_script_logs", R"({"project":"web","tail":2000})", {lp, {"script_logs", web_id, "0", "2000", "-", "-"}}},
    };
    for (const auto& c : cases) {
        // All cases share one desk, so without this the calls of earlier rows would be compared as
        // well.
        desk.clear_calls();
        auto r = call(c.tool, Json::parse(c.args));
        text_of(r, false);
        // Compares the complete sequence, so an extra lookup or a changed order fails as surely as
        // a wrong id.
        EXPECT_EQ(desk.call_words(), c.want) << c.tool << " " << c.args;
    }
}

// The first failing step ends the call: later arguments are not read and the
// operation never reaches the desk.
TEST_F(ToolCall, StepOrderDecidesTheMessage) {
    struct Case {
        const char* what;
        std::string tool;
        std::string args;
        // Makes the desk answer with the text for a desktop application that is not running.
        bool closed;
        std::string message;
        // Shows where the call stopped: 0 when the project or group text is missing, 1 after the
        // project or group lookup, 2 once list_configs was asked too. A call that the desk answers
        // with an error is counted as well, as the row with the closed desk shows.
        size_t desk_calls;
    };
    // Several rows hold two faults, and the message shows which is found first. With config "prod"
    // and profile 5, the unknown configuration is reported because target finishes before profile
    // is read.
    std::vector<Case> cases = {
        {"query missing", "search_project_logs", R"({"project":"api"})", false,
         "参数 query 需要填写搜索关键词", 1},
        {"unknown project before query", "search_project_logs", R"({"project":"nope"})", false, "未找到项目 nope",
         1},
        {"desk down before tail", "get_project_logs", R"({"project":"api","tail":0})", true, down_text, 1},
        {"tail after project", "get_project_logs", R"({"project":"api","tail":"100"})", false,
         "参数 tail 必须是 1 到 2000 的整数", 1},
        {"project missing", "start_project", R"({"config":"dev"})", false, "参数 project 需要填写项目名称或 id", 0},
        {"unknown config", "start_project", R"({"project":"api","config":"prod"})", false, "未找到启动配置 prod",
         2},
        {"config before profile", "start_project", R"({"project":"api","config":"prod","profile":5})", false,
         "未找到启动配置 prod", 2},
        {"bad profile", "restart_project", R"({"project":"api","profile":5})", false, "参数 profile 必须是字符串",
         1},
        {"script missing", "exec_script", R"({"project":"web","script":" "})", false,
         "参数 script 需要填写package.json 里的脚本名", 1},
        {"version not text", "exec_script", R"({"project":"web","script":"build","version":123})", false,
         "参数 version 必须是字符串", 1},
        {"group missing", "start_group", "{}", false, "参数 group 需要填写分组名称或 id", 0},
        {"unknown group", "stop_group", R"({"group":"none"})", false, "未找到分组 none", 1},
    };
    for (const auto& c : cases) {
        desk.clear_calls();
        // Drops the error set by an earlier closed row, which would otherwise fail the lookups of
        // the rows after it.
        desk.error.reset();
        if (c.closed) desk.error = quorvane_core::Error::invalid(down_text);
        EXPECT_EQ(tool_failure(call(c.tool, Json::parse(c.args))), c.message) << c.what;
        EXPECT_EQ(desk.calls().size(), c.desk_calls) << c.what;
    }
}

TEST_F(ToolCall, ClosedDesktopFailsEveryToolAsAToolError) {
    desk.error = quorvane_core::Error::invalid(down_text);
    // One object serves all tools, as arguments that a tool does not read are ignored. With
    // project and group filled in, a tool gets past its first argument check and meets the desk's
    // error.
    Json args = Json::parse(R"({"project":"api","group":"全部","script":"build","query":"x"})");
    // Walks the catalogue itself, so a tool added there is covered without a change here, provided
    // these arguments take it as far as the desk.
    for (const auto& def : tool_defs()) {
        auto name = def["name"].get<std::string>();
        EXPECT_EQ(tool_failure(call(name, args)), down_text) << name;
    }
}

TEST_F(ToolCall, RefusalTextPassesThrough) {
    // The desk's wording has to reach the client unchanged, with no prefix added on the way.
    desk.refuse = quorvane_core::Error::invalid("项目已在运行");
    EXPECT_EQ(tool_failure(call("start_project", Json{{"project", "api"}})), "项目已在运行");
}

TEST_F(ToolCall, ResultsArePrettyJsonOfTheRecord) {
    auto text = text_of(call("get_project_status", Json{{"project", "api"}}), false);
    // The record is JSON inside the text field of the result, so it needs a parse of its own.
    auto parsed = Json::parse(text);
    EXPECT_EQ(parsed["projectId"], api_id);
    EXPECT_EQ(parsed["status"], "running");
    EXPECT_EQ(parsed["pid"], 4242);
    // A brace, a line feed and two spaces: the text is indented by two, not compact.
    EXPECT_EQ(text.substr(0, 4), "{\n  ");
    EXPECT_EQ(parsed.begin().key(), "projectId");  // the record's own key order

    // No script action yet: the text "null", not an error.
    EXPECT_EQ(text_of(call("get_script_run", Json{{"project", "web"}}), false), "null");
}

TEST(ToolResult, Shapes) {
    auto ok = tool_ok(Json::array());
    // The exact dump fixes the key order, with "type" ahead of "text", and shows that the empty
    // array is carried as the string "[]" rather than as nested JSON.
    EXPECT_EQ(ok.dump(), R"({"content":[{"type":"text","text":"[]"}],"isError":false})");
    auto err = tool_err("未找到项目 x");
    EXPECT_EQ(err.dump(), R"({"content":[{"type":"text","text":"未找到项目 x"}],"isError":true})");
    // Invalid UTF-8 from a record never throws; it is replaced.
    auto bad = tool_ok(Json("a\xff"));
    // The expected text includes the quotes of a serialized JSON string. The byte FF is replaced
    // by U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(bad["content"][0]["text"], "\"a\xEF\xBF\xBD\"");
}

}  // namespace
