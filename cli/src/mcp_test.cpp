/*
 * Checks the line protocol of the tool server: one JSON request per input line, at most one reply
 * line each. The first tests call serve() on string streams with an in-memory desk, and compare
 * whole replies, the returned status and the calls the desk saw. The later ones start the built
 * program with a private data directory and look at its output, exit code and signal. Together
 * they separate what is answered and survived, such as bad JSON, from what ends the loop, such as
 * invalid UTF-8 or a failed write.
 */
#include "mcp.hpp"

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <streambuf>

#include <gtest/gtest.h>

#include "client/client.hpp"
#include "mcp_test_child.hpp"
#include "testing/fake_operations.hpp"

namespace {

using namespace quorvane::mcp;
using quorvane_core::testing::FakeOperations;
namespace fs = std::filesystem;

// What the live desk answers while no desktop application is running.
const std::string down_text(quorvane_core::client::not_running_text);

// Keeps the final status beside the output, since replies written before a failure still count.
struct Served {
    quorvane_core::Status status;
    std::string out;
};

// The whole input is there from the start, so the loop ends by itself at the end of the string, or
// earlier on a failure.
Served serve_text(const std::string& input, FakeOperations& desk) {
    std::istringstream in(input);
    std::ostringstream out;
    auto st = serve(in, out, desk);
    return {st, out.str()};
}

// getline() drops the line feed and accepts a last line without one; empty text gives no lines at
// all, not one empty line.
std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// One request line and the exact reply line (empty: no reply at all).
struct LineCase {
    // Printed when a check fails, to tell which case it was.
    const char* what;
    std::string line;
    std::string reply;
};

TEST(McpLoop, EnvelopeChecksInOrder) {
    // The cases fix the order of the checks. Text must parse and be an object; without an id
    // nothing is answered, even if the rest is wrong; then come id, jsonrpc, method and the
    // method's name. So a null id with jsonrpc "1.0" is reported as a bad id, and jsonrpc "1.0"
    // without a method as a bad jsonrpc. A jsonrpc that is missing or no string passes, while "2.0
    // " is refused. 18446744073709551615 is 2^64-1, which neither a signed 64-bit integer nor a
    // double can hold exactly.
    std::vector<LineCase> cases = {
        {"ping without jsonrpc", R"({"id":1,"method":"ping"})", R"({"jsonrpc":"2.0","id":1,"result":{}})"},
        {"non-string jsonrpc passes", R"({"jsonrpc":2,"id":1,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":1,"result":{}})"},
        {"string id echoed", R"({"jsonrpc":"2.0","id":"a-1","method":"ping"})",
         R"({"jsonrpc":"2.0","id":"a-1","result":{}})"},
        {"large integer id echoed", R"({"id":18446744073709551615,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":18446744073709551615,"result":{}})"},
        {"negative id echoed", R"({"id":-7,"method":"ping"})", R"({"jsonrpc":"2.0","id":-7,"result":{}})"},
        {"blank line", " \t ", ""},
        {"ideographic blanks around", "\u3000{\"id\":2,\"method\":\"ping\"}\u00a0\r",
         R"({"jsonrpc":"2.0","id":2,"result":{}})"},
        {"not json", "{", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"无法解析 JSON"}})"},
        {"two values", "{}{}", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"无法解析 JSON"}})"},
        {"number out of range", R"({"id":1E400,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"无法解析 JSON"}})"},
        {"batch", R"([{"id":1,"method":"ping"}])",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"请求必须是对象"}})"},
        {"empty array", "[]", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"请求必须是对象"}})"},
        {"string", R"("ping")", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"请求必须是对象"}})"},
        {"notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
        {"ping without id", R"({"method":"ping"})", ""},
        {"bad notification still silent", R"({"jsonrpc":"1.0","method":5})", ""},
        {"null id", R"({"id":null,"jsonrpc":"1.0","method":"ping"})",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"id 无效"}})"},
        {"object id", R"({"id":{},"method":"ping"})",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"id 无效"}})"},
        {"jsonrpc with blank", R"({"jsonrpc":"2.0 ","id":3,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":3,"error":{"code":-32600,"message":"jsonrpc 必须是 2.0"}})"},
        {"jsonrpc before method", R"({"jsonrpc":"1.0","id":3})",
         R"({"jsonrpc":"2.0","id":3,"error":{"code":-32600,"message":"jsonrpc 必须是 2.0"}})"},
        {"no method", R"({"id":4})", R"({"jsonrpc":"2.0","id":4,"error":{"code":-32600,"message":"缺少 method"}})"},
        {"method not string", R"({"id":4,"method":["ping"]})",
         R"({"jsonrpc":"2.0","id":4,"error":{"code":-32600,"message":"缺少 method"}})"},
        {"method case", R"({"id":5,"method":"Ping"})",
         R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"方法不存在"}})"},
        {"unknown method", R"({"id":5,"method":"resources/list"})",
         R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"方法不存在"}})"},
        {"tools/call without params", R"({"id":6,"method":"tools/call"})",
         R"({"jsonrpc":"2.0","id":6,"error":{"code":-32602,"message":"tools/call 缺少 name"}})"},
        {"unknown tool", R"({"id":6,"method":"tools/call","params":{"name":"list_project"}})",
         R"({"jsonrpc":"2.0","id":6,"error":{"code":-32602,"message":"未知工具 list_project"}})"},
        {"bad arguments is a tool result",
         R"({"id":7,"method":"tools/call","params":{"name":"get_project_status","arguments":{"project":7}}})",
         R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":"参数 project 必须是字符串"}],"isError":true}})"},
        {"arguments an array",
         R"({"id":8,"method":"tools/call","params":{"name":"list_projects","arguments":[]}})",
         R"({"jsonrpc":"2.0","id":8,"result":{"content":[{"type":"text","text":"arguments 必须是对象"}],"isError":true}})"},
    };
    for (const auto& c : cases) {
        // A fresh desk for each case, so the call list checked below belongs to that case alone.
        FakeOperations desk;
        auto r = serve_text(c.line + "\n", desk);
        ASSERT_TRUE(r.status.has_value()) << c.what;
        // No reply means no bytes, not an empty line, which a client reading line by line would
        // take for a message.
        EXPECT_EQ(r.out, c.reply.empty() ? "" : c.reply + "\n") << c.what;
        // None of these requests may reach the desktop; the bad tool arguments too are refused
        // before any operation is called.
        EXPECT_TRUE(desk.calls().empty()) << c.what;
    }
}

TEST(McpLoop, InitializeProtocolVersion) {
    struct Case {
        const char* params;  // nullptr: no params
        const char* want;
    };
    // Three versions are echoed. An unknown date, a number, params that are an array and no params
    // all get 2025-06-18, so a client asking for something else still receives a usable answer and
    // not an error.
    std::vector<Case> cases = {
        {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
        {R"({"protocolVersion":"2024-11-05","capabilities":{}})", "2024-11-05"},
        {R"({"protocolVersion":"2025-06-18"})", "2025-06-18"},
        {R"({"protocolVersion":"2099-01-01"})", "2025-06-18"},
        {R"({"protocolVersion":20250326})", "2025-06-18"},
        {R"(["2025-03-26"])", "2025-06-18"},
        {nullptr, "2025-06-18"},
    };
    for (const auto& c : cases) {
        Json r = initialize(c.params ? Json::parse(c.params) : Json(nullptr));
        EXPECT_EQ(r["protocolVersion"], c.want) << (c.params ? c.params : "none");
    }
    Json r = initialize(nullptr);
    // Compared as a list, so the order of the keys counts as well as their names; it is not
    // alphabetical.
    std::vector<std::string> keys;
    for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"protocolVersion", "capabilities", "serverInfo", "instructions"}));
    EXPECT_EQ(r["capabilities"].dump(), R"({"tools":{"listChanged":false}})");
    EXPECT_EQ(r["serverInfo"].dump(), R"({"name":"quorvane","version":"0.1.1"})");
    EXPECT_TRUE(r["instructions"].get<std::string>().starts_with("只管理用户已经在 Quorvane 中添加的项目和分组。"));
}

TEST(McpLoop, AnExchangeAnswersInOrderAndEndsCleanly) {
    FakeOperations desk;
    model::ProjectView p;
    p.id = "0123456789abcdef0123456789abcdef";
    p.name = "api";
    desk.projects = {p};
    // Six lines go in and four replies come out: the notification and the empty line give none.
    // The first line ends in CR LF and the last has no line end, and both must still be served.
    std::string input =
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})" "\r\n"
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"
        "\n"
        R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})" "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_project_status","arguments":{"project":"api"}}})" "\n"
        R"({"jsonrpc":"2.0","id":3,"method":"ping"})";  // no line feed at the end
    auto r = serve_text(input, desk);
    ASSERT_TRUE(r.status.has_value());
    auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(Json::parse(lines[0])["result"]["protocolVersion"], "2025-03-26");
    // The number of tools offered; adding or removing a tool means changing it.
    EXPECT_EQ(Json::parse(lines[1])["result"]["tools"].size(), 15u);
    Json call = Json::parse(lines[2]);
    EXPECT_EQ(call["id"], 2);
    // The project was named "api" and not given by id, so this also needs the lookup in
    // desk.projects to succeed.
    EXPECT_EQ(call["result"]["isError"], false);
    // The pretty text keeps its line feeds escaped inside one reply line.
    EXPECT_NE(call["result"]["content"][0]["text"].get<std::string>().find('\n'), std::string::npos);
    EXPECT_NE(lines[2].find("\\n"), std::string::npos);
    EXPECT_EQ(lines[3], R"({"jsonrpc":"2.0","id":3,"result":{}})");
    // Non-ASCII is written raw, not escaped.
    EXPECT_NE(lines[1].find("列出已经添加到 Quorvane"), std::string::npos);
}

// An assistant that closes the pipe without asking anything has ended the session normally, so
// this is no error.
TEST(McpLoop, EndOfInputIsSuccess) {
    FakeOperations desk;
    auto r = serve_text("", desk);
    EXPECT_TRUE(r.status.has_value());
    EXPECT_EQ(r.out, "");
}

TEST(McpLoop, ClosedDesktopKeepsServing) {
    FakeOperations desk;
    // The in-memory desk is given the same text that the live one reports, to follow it into the
    // reply.
    desk.error = quorvane_core::Error::invalid(down_text);
    auto r = serve_text(R"({"id":1,"method":"tools/call","params":{"name":"list_projects"}})" "\n"
                        R"({"id":2,"method":"ping"})" "\n",
                        desk);
    ASSERT_TRUE(r.status.has_value());
    auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 2u);
    // The text goes into the expected JSON as it stands, which holds as long as it has no
    // character that JSON must escape.
    EXPECT_EQ(lines[0], R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":")" +
                            down_text + R"("}],"isError":true}})");
    EXPECT_EQ(lines[1], R"({"jsonrpc":"2.0","id":2,"result":{}})");
}

// Unlike text that is merely not JSON, which gets an error reply, a line that is not UTF-8 stops
// the loop. The byte 0xFF cannot occur in UTF-8, and the third request is there to show that
// nothing after the bad line is read as a request.
TEST(McpLoop, InvalidUtf8EndsTheLoopAsAReadFailure) {
    FakeOperations desk;
    auto r = serve_text(R"({"id":1,"method":"ping"})" "\n"
                        "{\"id\":2,\"method\":\"p\xffing\"}\n"
                        R"({"id":3,"method":"ping"})" "\n",
                        desk);
    ASSERT_FALSE(r.status.has_value());
    EXPECT_EQ(r.status.error().kind, quorvane_core::ErrorKind::Io);
    EXPECT_FALSE(r.status.error().display().empty());
    // The reply before it was written; nothing after it.
    EXPECT_EQ(r.out, R"({"jsonrpc":"2.0","id":1,"result":{}})" "\n");
}

// For depth 2 the params are [[]]. Brackets are balanced, so a refusal can come from the depth
// alone.
std::string nested(size_t depth) {
    return R"({"id":1,"method":"ping","params":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST(McpLoop, NestingIsBounded) {
    const std::string refused = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"无法解析 JSON"}})" "\n";
    const std::string pong = R"({"jsonrpc":"2.0","id":1,"result":{}})" "\n";
    struct Case {
        size_t arrays;  // inside the request object
        bool accepted;
    };
    // The request object is a level too: 127 arrays make 128 levels and pass, 128 arrays make 129
    // and are refused. The depth of 200000 must end in the same plain refusal and not in an
    // exhausted stack.
    for (auto c : std::vector<Case>{{100, true}, {127, true}, {128, false}, {200000, false}}) {
        FakeOperations desk;
        auto r = serve_text(nested(c.arrays) + "\n", desk);
        ASSERT_TRUE(r.status.has_value()) << c.arrays;
        EXPECT_EQ(r.out, c.accepted ? pong : refused) << c.arrays;
    }
    // Deep arguments of a tool call are refused before anything copies them.
    FakeOperations desk;
    // Here the arrays lie below params and arguments, in a call that would otherwise reach the
    // desk. The refusal carries a null id although the line has id 1, because the line as a whole
    // did not parse.
    std::string deep = R"({"id":1,"method":"tools/call","params":{"name":"list_projects","arguments":{"x":)" +
                       std::string(500000, '[') + std::string(500000, ']') + "}}}";
    auto r = serve_text(deep + "\n", desk);
    EXPECT_EQ(r.out, refused);
    EXPECT_TRUE(desk.calls().empty());
}

TEST(McpLoop, OverlongLineIsRefusedAndTheNextOneServed) {
    FakeOperations desk;
    // The padding alone is max_line_bytes long, so with the JSON around it the line is certain to
    // exceed the limit.
    std::string huge = R"({"id":1,"method":"ping","params":")" + std::string(max_line_bytes, 'x') + R"("})";
    auto r = serve_text(huge + "\n" R"({"id":2,"method":"ping"})" "\n", desk);
    ASSERT_TRUE(r.status.has_value());
    // Exactly one refusal for the long line: its remainder must be skipped up to the line feed, or
    // the tail would be taken for another request and answered too.
    EXPECT_EQ(r.out, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"无法解析 JSON"}})" "\n"
                     R"({"jsonrpc":"2.0","id":2,"result":{}})" "\n");
}

// A stream whose writes fail once `budget` bytes have gone through.
class FailingBuf : public std::streambuf {
public:
    explicit FailingBuf(size_t budget) : budget_(budget) {}
    // What got through before the failure, for comparison with the start of the expected reply.
    std::string written;

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        // A write may succeed in part: with 5 bytes left and 8 offered, 5 are kept and 5 is
        // returned. The short count is what makes the stream report a failure.
        auto take = std::min<std::streamsize>(n, static_cast<std::streamsize>(budget_));
        written.append(s, static_cast<size_t>(take));
        budget_ -= static_cast<size_t>(take);
        return take;
    }
    int_type overflow(int_type c) override {
        // No put area is set, so single characters arrive here one by one. Returning eof tells the
        // stream that the write failed; an eof argument brings no character to store.
        if (budget_ == 0 || traits_type::eq_int_type(c, traits_type::eof())) return traits_type::eof();
        written.push_back(traits_type::to_char_type(c));
        --budget_;
        return c;
    }

private:
    // Bytes still accepted. Both write paths lower it, so it bounds their sum.
    size_t budget_;
};

TEST(McpLoop, WriteFailureEndsTheLoop) {
    // These 36 bytes are the reply without its line feed. A budget of 5 breaks off after {"jso,
    // while a budget of 36 lets the object through and fails at the line feed.
    const std::string pong = R"({"jsonrpc":"2.0","id":1,"result":{}})";
    struct Case {
        size_t budget;
        quorvane_core::ErrorKind kind;
    };
    // Failing inside the reply object is Json; at the line end it is Io.
    for (auto c : std::vector<Case>{{5, quorvane_core::ErrorKind::Json}, {pong.size(), quorvane_core::ErrorKind::Io}}) {
        FakeOperations desk;
        // The second request gives the loop a chance to go on wrongly after the failed write.
        std::istringstream in(R"({"id":1,"method":"ping"})" "\n" R"({"id":2,"method":"ping"})" "\n");
        FailingBuf buf(c.budget);
        std::ostream out(&buf);
        auto st = serve(in, out, desk);
        ASSERT_FALSE(st.has_value()) << c.budget;
        EXPECT_EQ(st.error().kind, c.kind) << c.budget;
        // No second reply was attempted.
        EXPECT_EQ(buf.written, pong.substr(0, c.budget));
    }
}

// ---- the built program, as an assistant application starts it ----

struct Run {
    // Zero would mean success, so the value before the process has been waited for is one that no
    // check here accepts.
    int exit_code = -1;
    int signal = 0;
    std::string out;
    std::string err;
};

// `quorvane mcp` with `input` on its standard input, then the end of input.
Run run_mcp(const std::string& input, const fs::path& data_home, bool close_stdout = false) {
    // Both variables point into the test's directory, so a desktop application really running on
    // this machine is not found.
    fake::McpChild child({{"XDG_DATA_HOME", data_home.string()}, {"HOME", data_home.string()}}, close_stdout);
    EXPECT_TRUE(child.started());
    child.send(input);
    Run r;
    // Collects the output and the exit state together; the reference to r.out and r.err is filled
    // before the codes are copied.
    auto e = child.finish(&r.out, &r.err);
    r.exit_code = e.code;
    r.signal = e.signal;
    return r;
}

struct McpProcess : ::testing::Test {
    fs::path home;
    void SetUp() override {
        // The skip returns from SetUp() at once, so no directory is made and home stays empty.
        if (!fs::exists(fake::quorvane_program)) GTEST_SKIP() << "quorvane not built";
        home = fs::temp_directory_path() / ("qv-mcp-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(home);
    }
    void TearDown() override {
        // Teardown also runs after a skip, when home is an empty path and there is nothing to
        // remove. The error code keeps a failed removal from throwing.
        std::error_code ec;
        fs::remove_all(home, ec);
    }
};

TEST_F(McpProcess, EndOfInputExitsZero) {
    auto r = run_mcp("", home);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");

    // The request has no line feed; the end of input closes the line and it is still answered.
    r = run_mcp(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", home);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, R"({"jsonrpc":"2.0","id":1,"result":{}})" "\n");
}

// Six lines with five answers, the notification having none. Errors in the requests are told to
// the client on standard output, and neither change the exit code nor write to standard error.
TEST_F(McpProcess, LineLevelAnswers) {
    auto r = run_mcp("not json\n"
                     R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"
                     R"({"jsonrpc":"2.0","id":1,"method":"nope"})" "\n"
                     R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"nope"}})" "\n"
                     R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"get_project_logs","arguments":{"project":" "}}})" "\n"
                     R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"list_projects"}})" "\n",
                     home);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[0], R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"无法解析 JSON"}})");
    EXPECT_EQ(lines[1], R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"方法不存在"}})");
    EXPECT_EQ(lines[2], R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"未知工具 nope"}})");
    EXPECT_EQ(lines[3],
              R"({"jsonrpc":"2.0","id":3,"result":{"content":[{"type":"text","text":"参数 project 需要填写项目名称或 id"}],"isError":true}})");
    // No desktop application in this data directory.
    EXPECT_EQ(lines[4], R"({"jsonrpc":"2.0","id":4,"result":{"content":[{"type":"text","text":")" +
                            down_text + R"("}],"isError":true}})");
}

TEST_F(McpProcess, InvalidUtf8ExitsOne) {
    // 0xC3 opens a two-byte sequence, but 0x28 is "(" and cannot continue it. The earlier ping is
    // answered first.
    auto r = run_mcp(R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n" "\xc3\x28\n", home);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, R"({"jsonrpc":"2.0","id":1,"result":{}})" "\n");
    // The reason goes to standard error as a finished line, leaving standard output to the
    // protocol.
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.back(), '\n');
}

// On POSIX, writing to a pipe without a reader raises SIGPIPE, whose default action ends the
// process silently. Signal 0 with exit code 1 and a message shows that the write error was handled
// as a failure of the loop.
TEST_F(McpProcess, ClosedOutputIsAFailureNotADeathBySignal) {
    auto r = run_mcp(R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n", home, true);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_FALSE(r.err.empty());
}

}  // namespace
