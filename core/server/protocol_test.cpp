/*
 * Checks the protocol rules by calling the functions directly with texts, with no socket or
 * thread. The first tests cover the pieces: decoding, query and number parsing, ids, bodies,
 * admission and the error envelope. The Route tests then send whole targets through the table to a
 * FakeOperations, which records the calls it gets and answers from fields the test sets. Most
 * tests loop over a table of cases and print the input on failure, so a new rule usually needs
 * just a new row.
 */
#include "server/protocol.hpp"

#include <gtest/gtest.h>

#include "model/json.hpp"
#include "testing/fake_operations.hpp"
#include "text/text.hpp"

namespace qs = quorvane_core::server;
using quorvane_core::Error;
using quorvane_core::ErrorKind;
using quorvane_core::testing::FakeOperations;

namespace {

// A well-formed id in lower case; tests cut or extend it to make malformed ones.
const std::string id32 = "0123456789abcdef0123456789abcdef";

// Covers the order of the steps and the handling of broken input. Incomplete or non-hex escapes
// stay literal, and "%E4%B8z" shows that two bytes of an unfinished three-byte character become a
// single U+FFFD with the "z" kept.
TEST(Decode, PlusIsBlankBeforePercentDecoding) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"a+b", "a b"},
        {"%2B5", "+5"},
        {"+5", " 5"},
        {"100%25", "100%"},
        {"%zz", "%zz"},
        {"%", "%"},
        {"%4", "%4"},
        {"a%", "a%"},
        {"%E4%B8%AD", "中"},
        {"%e4%b8%ad", "中"},
        {"%FF", "\uFFFD"},
        {"%E4%B8z", "\uFFFDz"},
        {"%%41", "%A"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(qs::decode(c.in), c.out) << c.in;
}

TEST(Query, SplitsDecodesAndLetsLaterKeysWin) {
    // One string for several rules: a repeated key, an empty value, a key without an equals sign,
    // an escaped equals sign inside a key, and "Tail" beside "tail".
    auto q = qs::parse_query("tail=1&tail=3&grep=&flag&a%3Db=c=d&Tail=9");
    EXPECT_EQ(q.at("tail"), "3");
    EXPECT_EQ(q.at("Tail"), "9");
    // at() throws for a missing key, so this also proves that an empty value is stored rather than
    // dropped.
    EXPECT_EQ(q.at("grep"), "");
    EXPECT_EQ(q.at("flag"), "");
    EXPECT_EQ(q.at("a=b"), "c=d");
    EXPECT_TRUE(qs::parse_query("").empty());
}

// 18446744073709551615 is the largest 64-bit value; one more must give none instead of wrapping to
// 0. Blanks are refused on both sides because this parser does not trim.
TEST(Query, UnsignedNumbersAcceptOnlyOptionalPlusAndDigits) {
    struct Case { std::string in; std::optional<uint64_t> out; };
    const Case cases[] = {
        {"5", 5},
        {"+5", 5},
        {"007", 7},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++5", std::nullopt},
        {"-1", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"abc", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(qs::parse_u64(c.in), c.out) << c.in;
}

TEST(CheckId, ExactlyThirtyTwoHexDigitsOfEitherCase) {
    EXPECT_TRUE(qs::check_id(id32));
    EXPECT_TRUE(qs::check_id("0123456789ABCDEF0123456789ABCDEF"));
    // In order: 31 digits, 33 digits, 32 characters ending in a non-hex letter, nothing, and 32
    // bytes ending in one above 0x7F, which is negative where char is signed.
    for (std::string bad : {id32.substr(1), id32 + "0", std::string(31, 'a') + "g", std::string(),
                            std::string(31, 'a') + "\xE4"}) {
        auto r = qs::check_id(bad);
        // ASSERT rather than EXPECT, because the next line reads the error, which a successful
        // result does not have.
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().kind, ErrorKind::NotFound);
    }
}

// Bodies that are empty, broken or not an object all equal a default request. The two fields
// differ on blanks: a blank configId is none, while a blank springProfile is a present empty
// string.
TEST(Requests, StartBodyReadsConfigAndProfile) {
    using S = qs::StartRequest;
    struct Case { std::string body; S out; };
    const Case cases[] = {
        {"", S{}},
        {"   \n", S{}},
        {"null", S{}},
        {"[1]", S{}},
        {"{", S{}},
        {"\"x\"", S{}},
        {R"({"configId":"  "})", S{}},
        {R"({"configId":" c "})", S{"c", std::nullopt}},
        {R"({"configId":5})", S{}},
        {R"({"springProfile":"  "})", S{std::nullopt, ""}},
        {R"({"springProfile":" dev\u3000"})", S{std::nullopt, "dev"}},
        {R"({"springProfile":5})", S{}},
        {R"({"configId":"c","springProfile":"p","other":[1,2]})", S{"c", "p"}},
    };
    for (const auto& c : cases) EXPECT_EQ(qs::start_request(c.body), c.out) << c.body;
}

TEST(Requests, ExecBodyReadsScriptConfigAndVersion) {
    using E = qs::ExecRequest;
    // The expected values are in the order script, config id, version, which is the declaration
    // order and not that of the JSON keys.
    struct Case { std::string body; E out; };
    // The version rows separate three outcomes: null or missing is none, a string is trimmed, and
    // a number, boolean or object gives a present empty string.
    const Case cases[] = {
        {R"({"script":" build ","version":3})", E{"build", std::nullopt, ""}},
        {R"({"version":null})", E{"", std::nullopt, std::nullopt}},
        {R"({"version":" 1.2.0 "})", E{"", std::nullopt, "1.2.0"}},
        {R"({"version":"  "})", E{"", std::nullopt, ""}},
        {R"({"version":true})", E{"", std::nullopt, ""}},
        {R"({"version":{}})", E{"", std::nullopt, ""}},
        {R"({"script":5,"configId":" c "})", E{"", "c", std::nullopt}},
        {"not json", E{}},
        {"", E{}},
        {"[\"build\"]", E{}},
    };
    for (const auto& c : cases) EXPECT_EQ(qs::exec_request(c.body), c.out) << c.body;
}

// Parsing and destroying the value must not recurse once per level, or 200000 levels could exhaust
// the stack. The text is 400000 bytes long, below body_cut, so a request can really carry such a
// body.
TEST(Requests, DeeplyNestedBodyIsReadWithoutOverflow) {
    std::string deep(200000, '[');
    deep += std::string(200000, ']');
    EXPECT_EQ(qs::start_request(deep), qs::StartRequest{});
    // With the nested value in front, the parser has to get through it and back out to still find
    // the script.
    EXPECT_EQ(qs::exec_request("{\"x\":" + deep + ",\"script\":\"s\"}").script, "s");
}

TEST(Auth, AnyTrimmedValueMatchingExactlyAdmits) {
    const std::string t(64, 'a');
    struct Case { std::vector<std::string> values; bool admitted; };
    // Trimming covers Unicode blanks at both ends, but a second blank after the scheme or a
    // lower-case scheme is refused. The token cut by one character and the one longer by one
    // character exercise the length check; the two-value rows show that a match counts in either
    // position.
    const Case cases[] = {
        {{"Bearer " + t}, true},
        {{"  Bearer " + t + "\t"}, true},
        {{"\u3000Bearer " + t + "\u00A0"}, true},
        {{"bearer " + t}, false},
        {{"Bearer  " + t}, false},
        {{"Bearer " + t.substr(1)}, false},
        {{"Bearer " + t + "a"}, false},
        {{"x", "Bearer " + t}, true},
        {{"Bearer " + t, "x"}, true},
        {{}, false},
        {{""}, false},
    };
    for (const auto& c : cases) {
        // The views point into the case's own strings, which live as long as the table.
        std::vector<std::string_view> views(c.values.begin(), c.values.end());
        // The case without values has no first element to print, so the message tests for that.
        EXPECT_EQ(qs::authorized(views, t), c.admitted) << (c.values.empty() ? "" : c.values[0]);
    }
}

TEST(Envelope, StatusFollowsErrorKind) {
    struct Case { Error e; unsigned status; std::string body; };
    // The status follows the kind and not the wording: the invalid error whose text says that a
    // group was not found is still 400. The last row checks escaping, with the quote and newline
    // escaped and the stray byte 0xFF replaced by U+FFFD.
    const Case cases[] = {
        {Error::not_found(), 404, R"({"ok":false,"error":"未找到项目"})"},
        {Error::conflict("项目已在运行"), 409, R"({"ok":false,"error":"项目已在运行"})"},
        {Error::invalid("未找到分组"), 400, R"({"ok":false,"error":"未找到分组"})"},
        {Error::io(2), 400, R"j({"ok":false,"error":"No such file or directory (os error 2)"})j"},
        {Error::db("locked"), 400, R"({"ok":false,"error":"数据库错误: locked"})"},
        {Error::json("bad"), 400, R"({"ok":false,"error":"数据格式错误: bad"})"},
        {Error::invalid("a\"\n\xFF"), 400, "{\"ok\":false,\"error\":\"a\\\"\\n\uFFFD\"}"},
    };
    for (const auto& c : cases) {
        auto r = qs::failure(c.e);
        EXPECT_EQ(r.status, c.status);
        // Compared as whole text, so the order of the keys and the absence of blanks are fixed as
        // well.
        EXPECT_EQ(r.body, c.body);
    }
    EXPECT_EQ(qs::unauthorized().status, 401u);
    EXPECT_EQ(qs::unauthorized().body, R"({"ok":false,"error":"访问令牌无效"})");
}

// Every route reaches its operation with the id unchanged and answers its data.
TEST(Route, EveryRouteCallsItsOperation) {
    // An upper-case id is accepted and must arrive as sent, not folded to lower case.
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
    struct Case { std::string method, target, op, id; };
    // One row for each table entry, then two for tolerance: doubled and trailing slashes, a method
    // in mixed case, and a query on a route that does not read one. A new route should get its row
    // here.
    const Case cases[] = {
        {"GET", "/v1/projects", "list_projects", ""},
        {"GET", "/v1/groups", "list_groups", ""},
        {"GET", "/v1/projects/" + id32 + "/status", "status", id32},
        {"GET", "/v1/projects/" + upper + "/status", "status", upper},
        {"GET", "/v1/projects/" + id32 + "/logs", "logs", id32},
        {"GET", "/v1/projects/" + id32 + "/configs", "list_configs", id32},
        {"GET", "/v1/projects/" + id32 + "/profiles", "list_spring_profiles", id32},
        {"GET", "/v1/projects/" + id32 + "/exec", "script_run", id32},
        {"GET", "/v1/projects/" + id32 + "/exec/logs", "script_logs", id32},
        {"POST", "/v1/projects/" + id32 + "/start", "start", id32},
        {"POST", "/v1/projects/" + id32 + "/restart", "restart", id32},
        {"POST", "/v1/projects/" + id32 + "/stop", "stop", id32},
        {"POST", "/v1/projects/" + id32 + "/forget", "forget", id32},
        {"POST", "/v1/projects/" + id32 + "/exec", "exec_script", id32},
        {"POST", "/v1/projects/" + id32 + "/exec/cancel", "cancel_script", id32},
        {"POST", "/v1/groups/" + id32 + "/start", "start_group", id32},
        {"POST", "/v1/groups/" + id32 + "/stop", "stop_group", id32},
        {"POST", "/v1/groups/" + id32 + "/restart", "restart_group", id32},
        {"get", "//v1//projects/", "list_projects", ""},
        {"pOsT", "/v1/projects/" + id32 + "/stop/?x=1", "stop", id32},
    };
    for (const auto& c : cases) {
        // A new fake for each case, so the count of calls below belongs to this request alone.
        FakeOperations ops;
        auto r = qs::route(c.method, c.target, "", ops);
        EXPECT_EQ(r.status, 200u) << c.target;
        // Only the opening is compared, since the data differs by operation; the next test checks
        // data in full.
        EXPECT_TRUE(r.body.starts_with(R"({"ok":true,"data":)")) << r.body;
        // Stops here if nothing was called, because last() needs a recorded call.
        ASSERT_EQ(ops.calls().size(), 1u) << c.target;
        auto call = ops.last();
        EXPECT_EQ(call.op, c.op);
        // The group routes hand the id over as the group's, the others as the project's.
        EXPECT_EQ(c.op.ends_with("_group") ? call.group_id : call.project_id, c.id) << c.target;
    }
}

TEST(Route, DataIsTheResultsJsonForm) {
    FakeOperations ops;
    ops.spring_profiles = {"dev", "prod"};
    ops.log_lines = {{7, "2026-01-01 00:00:00.000", "stdout", "INFO", "你好"}};
    EXPECT_EQ(qs::route("GET", "/v1/projects/" + id32 + "/profiles", "", ops).body,
              R"({"ok":true,"data":["dev","prod"]})");
    // With no script run set in the fake, the answer is still a success, with null as its data.
    EXPECT_EQ(qs::route("GET", "/v1/projects/" + id32 + "/exec", "", ops).body, R"({"ok":true,"data":null})");
    ops.script = quorvane_core::model::ScriptRun{};
    ops.script->script = "build";
    // The expected text is built with to_json and dump while the route writes with append_json, so
    // this also checks that the two ways of writing a record agree.
    EXPECT_EQ(qs::route("GET", "/v1/projects/" + id32 + "/exec", "", ops).body,
              R"({"ok":true,"data":)" + quorvane_core::text::dump(quorvane_core::model::to_json(*ops.script)) + "}");
    EXPECT_EQ(qs::route("GET", "/v1/projects/" + id32 + "/logs", "", ops).body,
              R"({"ok":true,"data":{"lines":[{"seq":7,"ts":"2026-01-01 00:00:00.000","stream":"stdout","level":"INFO","text":"你好"}],"reset":false,"lastSeq":7}})");
}

// Covers unknown methods, known paths with the wrong method, paths in the wrong case, paths too
// short or too long, and malformed ids. All get the same 404 body. "/v1/projects%2F" shows that an
// escaped slash neither separates segments nor gets dropped.
TEST(Route, EverythingElseIsNotFoundWithoutCallingTheEngine) {
    const std::string cases[][2] = {
        {"GET", "/v2/projects"},
        {"POST", "/v1/projects"},
        {"HEAD", "/v1/projects"},
        {"PUT", "/v1/projects"},
        {"DELETE", "/v1/projects"},
        {"PATCH", "/v1/projects"},
        {"OPTIONS", "/v1/projects"},
        {"FOO", "/v1/projects"},
        {"GET", "/V1/projects"},
        {"GET", "/v1/Projects"},
        {"GET", "/"},
        {"GET", "/v1"},
        {"GET", "/v1/projects/" + id32},
        {"GET", "/v1/projects/" + id32.substr(1) + "/status"},
        {"GET", "/v1/projects/" + id32.substr(1) + "g/status"},
        {"GET", "/v1/projects/" + id32 + "/exec/cancel"},
        {"GET", "/v1/projects/" + id32 + "/start"},
        {"POST", "/v1/projects/" + id32 + "/status"},
        {"POST", "/v1/groups/" + id32 + "/forget"},
        {"GET", "/v1/groups/" + id32 + "/start"},
        {"POST", "/v1/projects/" + id32 + "/start/now"},
        {"GET", "/v1/projects%2F"},
    };
    for (const auto& c : cases) {
        FakeOperations ops;
        auto r = qs::route(c[0], c[1], "", ops);
        EXPECT_EQ(r.status, 404u) << c[0] << " " << c[1];
        EXPECT_EQ(r.body, R"({"ok":false,"error":"未找到项目"})");
        // An id of the wrong form matches a row's shape, so this shows that it is refused before
        // the operation runs.
        EXPECT_TRUE(ops.calls().empty()) << c[1];
    }
}

TEST(Route, LogQueryReachesTheEngineDecoded) {
    struct Case { std::string query; uint64_t after, limit; std::optional<std::string> grep, level; };
    // "tail=%2B5" decodes to "+5" and reads as 5, but "tail=+5" decodes to " 5" and falls back to
    // 200. An explicit "tail=0" stays 0 and does not turn into the default. "GREP" is another key
    // than "grep" and has no effect.
    const Case cases[] = {
        {"", 0, 200, std::nullopt, std::nullopt},
        {"after=-1", 0, 200, std::nullopt, std::nullopt},
        {"tail=abc", 0, 200, std::nullopt, std::nullopt},
        {"tail=%2B5", 0, 5, std::nullopt, std::nullopt},
        {"tail=+5", 0, 200, std::nullopt, std::nullopt},
        {"tail=1&tail=3", 0, 3, std::nullopt, std::nullopt},
        {"tail=99999999999999999999", 0, 200, std::nullopt, std::nullopt},
        {"after=12&tail=0", 12, 0, std::nullopt, std::nullopt},
        {"grep=a+b", 0, 200, "a b", std::nullopt},
        {"grep=100%25", 0, 200, "100%", std::nullopt},
        {"grep=%zz", 0, 200, "%zz", std::nullopt},
        {"grep=%E4%B8%AD", 0, 200, "中", std::nullopt},
        {"grep=%FF", 0, 200, "\uFFFD", std::nullopt},
        {"grep=", 0, 200, "", std::nullopt},
        {"level=ERROR&GREP=x", 0, 200, std::nullopt, "ERROR"},
    };
    // Both log routes must read the query alike, so each case runs against both.
    for (const char* tail : {"/logs", "/exec/logs"}) {
        for (const auto& c : cases) {
            FakeOperations ops;
            auto r = qs::route("GET", "/v1/projects/" + id32 + tail + "?" + c.query, "", ops);
            ASSERT_EQ(r.status, 200u) << c.query;
            auto call = ops.last();
            EXPECT_EQ(call.query.after, c.after) << c.query;
            EXPECT_EQ(call.query.limit, c.limit) << c.query;
            EXPECT_EQ(call.query.grep, c.grep) << c.query;
            EXPECT_EQ(call.query.level, c.level) << c.query;
        }
    }
}

TEST(Route, BodiesReachStartRestartAndExec) {
    // One fake serves the whole test; last() gives the newest call, so each group of checks must
    // follow its own request.
    FakeOperations ops;
    qs::route("POST", "/v1/projects/" + id32 + "/start", R"({"configId":" c ","springProfile":"  "})", ops);
    EXPECT_EQ(ops.last().config_id, "c");
    EXPECT_EQ(ops.last().spring_profile, "");
    // "null" is valid JSON but no object, so the restart goes ahead with neither field set.
    qs::route("POST", "/v1/projects/" + id32 + "/restart", "null", ops);
    EXPECT_EQ(ops.last().op, "restart");
    EXPECT_EQ(ops.last().config_id, std::nullopt);
    EXPECT_EQ(ops.last().spring_profile, std::nullopt);
    qs::route("POST", "/v1/projects/" + id32 + "/exec", R"({"script":" build ","version":3})", ops);
    EXPECT_EQ(ops.last().script, "build");
    EXPECT_EQ(ops.last().version, "");
    // The body of other routes is ignored.
    auto r = qs::route("POST", "/v1/projects/" + id32 + "/stop", "{", ops);
    // The body "{" is broken JSON, yet stop succeeds because its row does not parse the body.
    EXPECT_EQ(r.status, 200u);
}

TEST(Route, EngineErrorsUseTheEnvelopeAndAFaultAnswers400) {
    FakeOperations ops;
    // The fake keeps returning this error until it is replaced, which is why the throwing case
    // further down uses a fake of its own.
    ops.error = Error::conflict("项目正在运行");
    auto r = qs::route("POST", "/v1/projects/" + id32 + "/start", "", ops);
    EXPECT_EQ(r.status, 409u);
    EXPECT_EQ(r.body, R"({"ok":false,"error":"项目正在运行"})");
    ops.error = Error::not_found();
    EXPECT_EQ(qs::route("GET", "/v1/projects/" + id32 + "/status", "", ops).status, 404u);

    FakeOperations throwing;
    // Replaces one operation with a function that throws, to show that the exception ends inside
    // route and becomes an ordinary reply.
    throwing.custom.list_projects =
        [](const auto&) -> quorvane_core::Result<std::vector<quorvane_core::model::ProjectView>> {
        throw std::runtime_error("boom");
    };
    auto t = qs::route("GET", "/v1/projects", "", throwing);
    EXPECT_EQ(t.status, 400u);
    // Only the envelope's start is fixed here; the wording of the message is left open.
    EXPECT_TRUE(t.body.starts_with(R"({"ok":false,"error":")")) << t.body;
}

}  // namespace
