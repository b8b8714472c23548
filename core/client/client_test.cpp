/*
 * Checks the control client from the discovery record up to the mapped result. The first tests
 * call the decoders and request builders directly; the rest run a real Client against a FakeServer
 * on a local port, so that the bytes sent and the handling of raw answers are both covered. A
 * server's handler chooses the answer, and requests() gives back what arrived, in call order.
 * Expected texts are compared word for word, because callers print them unchanged.
 */
#include "client/client.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/http_server.hpp"
#include "testing/temp_tree.hpp"

namespace {

using namespace quorvane_core;
using namespace quorvane_core::client;
namespace fake = quorvane_core::testing::fake;
using fake::answer;
using fake::FakeServer;
using fake::Request;
namespace fs = std::filesystem;

const std::string id = "0123456789abcdef0123456789abcdef";
// A complete RunSnapshot record. It serves both as ordinary "data" and inside hand-written answers
// whose length is computed from it, so it can change without breaking their framing.
const std::string snapshot =
    R"({"projectId":"p","instanceId":"i","configId":"c","status":"running","pid":42,"alive":true,)"
    R"("startedAt":"s","stoppedAt":"","exitCode":null,"errorMessage":"","uptimeSeconds":5})";
const std::string script_run_json =
    R"({"projectId":"p","script":"build","running":false,"cancelling":false,"startedAt":"s","finishedAt":"f",)"
    R"("exitCode":0,"errorMessage":""})";
const std::string batch = R"({"lines":[],"reset":false,"lastSeq":0})";
const std::string group_result = R"({"groupId":"g","name":"all","results":[]})";

// The port comes from the running server and the token is fixed, which is why the wire test can
// expect "Bearer tok".
Client client_for(const FakeServer& server, Limits limits = {}) {
    return Client::from_info({server.port(), "tok"}, limits);
}

// The rows mark the borders of the accepted form: 65535 fits a port and 65536 does not, 8080.0 is
// no integer, and a repeated known key is refused. Repeats inside an ignored key do not count, so
// the row with "x" still yields port 1.
TEST(ServerInfo, Decoding) {
    struct Case {
        std::string text;
        bool ok;
        // Compared only for rows that decode; the refused rows leave it at 0.
        uint16_t port = 0;
    } cases[] = {
        {R"({"port":8080,"token":"t"})", true, 8080},
        {" \n{\"token\":\"t\",\"port\":65535,\"extra\":[1,{}]}\n ", true, 65535},
        {R"([0,"t"])", true, 0},
        {R"({"port":70000,"token":"t"})", false},
        {R"({"port":65536,"token":"t"})", false},
        {R"({"port":8080.0,"token":"t"})", false},
        {R"({"port":-1,"token":"t"})", false},
        {R"({"token":"t"})", false},
        {R"({"port":1,"token":5})", false},
        {R"({"port":1,"token":"t","port":2})", false},
        {R"({"port":1,"token":"t","token":"u"})", false},
        {R"({"port":1,"token":"t","x":{"port":2,"port":3}})", true, 1},
        {R"({"port":1,"token":"t"} x)", false},
        {R"([1])", false},
        {R"([1,"t",3])", false},
        {"", false},
        {"null", false},
    };
    for (const auto& c : cases) {
        auto r = parse_server_info(c.text);
        EXPECT_EQ(r.has_value(), c.ok) << c.text;
        if (r) {
            EXPECT_EQ(r->port, c.port) << c.text;
        } else {
            EXPECT_EQ(r.error().display(), bad_server_info_text) << c.text;
        }
    }
}

// The member order matters: path is initialised from tree, so tree has to be declared first.
struct TempDir {
    quorvane_core::testing::TempTree tree;
    fs::path path = tree.root();
    // Opening the stream truncates the file, so each write replaces the previous record. The
    // temporary stream is closed at the end of the statement, before the next load reads the file.
    // Binary mode keeps the bytes exactly as given.
    void write(const std::string& text) { std::ofstream(path / "server.json", std::ios::binary) << text; }
};

TEST(ServerInfo, LoadingFromTheFolder) {
    TempDir dir;
    EXPECT_EQ(load_server_info(dir.path).error().display(), not_running_text);
    // The byte 0xFF cannot occur in UTF-8. Such a file counts as unreadable, hence the "not
    // running" text and not the "bad info" one.
    dir.write("{\"port\":1,\"token\":\"\xff\"}");
    EXPECT_EQ(load_server_info(dir.path).error().display(), not_running_text);
    dir.write(R"({"port":1})");
    EXPECT_EQ(load_server_info(dir.path).error().display(), bad_server_info_text);
    dir.write(R"({"port":1234,"token":"abc"})");
    auto info = load_server_info(dir.path);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->token, "abc");
    EXPECT_EQ(Client::from_info(*info).base(), "http://127.0.0.1:1234");
    // A directory under the file's name exists but cannot be read as a file. The regular file has
    // to go first, because it still occupies the name.
    fs::remove(dir.path / "server.json");
    fs::create_directory(dir.path / "server.json");
    EXPECT_EQ(load_server_info(dir.path).error().display(), not_running_text);
}

TEST(RequestPieces, Bodies) {
    // No body at all is different from an empty object: with neither value present there is
    // nothing to send. An empty config id counts as not present.
    EXPECT_EQ(start_body(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(start_body("", std::nullopt), std::nullopt);
    // Trimming covers Unicode white space too: U+3000 is the ideographic space, three bytes in
    // UTF-8.
    EXPECT_EQ(start_body(std::nullopt, "  dev \u3000"), R"({"springProfile":"dev"})");
    // A blank profile is trimmed to "" but stays in the body, since it asks for a start without a
    // profile; leaving it out would mean something else.
    EXPECT_EQ(start_body(std::nullopt, "   "), R"({"springProfile":""})");
    EXPECT_EQ(start_body(" c1 ", std::nullopt), R"({"configId":" c1 "})");
    EXPECT_EQ(start_body("c1", "dev"), R"({"configId":"c1","springProfile":"dev"})");
    EXPECT_EQ(exec_body("build", std::nullopt, " 1.2.3 "), R"({"script":"build","version":"1.2.3"})");
    EXPECT_EQ(exec_body("build", "c", " "), R"({"script":"build","configId":"c","version":""})");
    EXPECT_EQ(exec_body("build", "", std::nullopt), R"({"script":"build"})");
    // Encoding works on bytes, not characters: the last character is E6 97 A5 in UTF-8 and becomes
    // three escapes. A space becomes %20, not "+".
    EXPECT_EQ(encode_query_value("a b/日"), "a%20b%2F%E6%97%A5");
    EXPECT_EQ(encode_query_value("Az09-._~+%&="), "Az09-._~%2B%25%26%3D");
    EXPECT_EQ(encode_query_value(""), "");
}

TEST(ClientRequests, WhatGoesOnTheWire) {
    FakeServer server([](const Request& r) {
        if (r.target.ends_with("/status") || r.target.ends_with("/start")) return fake::ok(snapshot);
        // Log targets end in a query string, so they are searched for the path part, while the
        // other targets can be matched by their ending. The group action matches none of these and
        // gets the last answer.
        if (r.target.find("/exec/logs") != std::string::npos || r.target.find("/logs") != std::string::npos)
            return fake::ok(batch);
        if (r.target.ends_with("/exec")) return fake::ok(script_run_json);
        return fake::ok(group_result);
    });
    Client c = client_for(server);
    // The order of these nine calls fixes the indexes used below: status is reqs[0] and stop_group
    // is reqs[8].
    ASSERT_TRUE(c.status(id).has_value());
    ASSERT_TRUE(c.start(id, std::nullopt, std::nullopt).has_value());
    ASSERT_TRUE(c.start(id, "cfg", " dev ").has_value());
    ASSERT_TRUE(c.logs(id, {.limit = 200, .grep = "a b/日"}).has_value());
    ASSERT_TRUE(c.logs(id, {.limit = 5, .grep = ""}).has_value());
    ASSERT_TRUE(c.logs(id, {.limit = 7}).has_value());
    ASSERT_TRUE(c.script_logs(id, {.after = 12, .limit = 2000}).has_value());
    ASSERT_TRUE(c.exec_script(id, std::nullopt, "build", " 1.2.3 ").has_value());
    ASSERT_TRUE(c.stop_group(id).has_value());

    auto reqs = server.requests();
    // Stops the test on a wrong count, so that the indexing below stays within the vector.
    ASSERT_EQ(reqs.size(), 9u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].target, "/v1/projects/" + id + "/status");
    EXPECT_EQ(reqs[0].header("authorization"), "Bearer tok");
    EXPECT_FALSE(reqs[0].has_header("content-type"));
    EXPECT_EQ(reqs[0].body, "");

    // A bodiless POST: empty body, no content type, never an Expect.
    EXPECT_EQ(reqs[1].method, "POST");
    EXPECT_EQ(reqs[1].header("content-length"), "0");
    EXPECT_FALSE(reqs[1].has_header("content-type"));
    EXPECT_FALSE(reqs[1].has_header("expect"));

    EXPECT_EQ(reqs[2].header("content-type"), "application/json");
    EXPECT_EQ(reqs[2].body, R"({"configId":"cfg","springProfile":"dev"})");
    EXPECT_FALSE(reqs[2].has_header("expect"));

    EXPECT_EQ(reqs[3].target, "/v1/projects/" + id + "/logs?tail=200&grep=a%20b%2F%E6%97%A5");
    // An empty filter is still sent as "&grep=", while the next request, which has no filter,
    // leaves the parameter out.
    EXPECT_EQ(reqs[4].target, "/v1/projects/" + id + "/logs?tail=5&grep=");
    EXPECT_EQ(reqs[5].target, "/v1/projects/" + id + "/logs?tail=7");
    EXPECT_EQ(reqs[6].target, "/v1/projects/" + id + "/exec/logs?after=12&tail=2000");
    EXPECT_EQ(reqs[7].target, "/v1/projects/" + id + "/exec");
    EXPECT_EQ(reqs[7].body, R"({"script":"build","version":"1.2.3"})");
    EXPECT_EQ(reqs[8].method, "POST");
    EXPECT_EQ(reqs[8].target, "/v1/groups/" + id + "/stop");
}

// The handler returns whatever next holds at that moment. It is set before each call, and the call
// blocks until it has its result, so every row meets its own answer. next is declared before the
// server because the handler refers to it, and it therefore outlives the server.
TEST(ClientRequests, AnswerMapping) {
    std::string next;
    FakeServer server([&](const Request&) { return next; });
    Client c = client_for(server);
    struct Case {
        std::string what;
        std::string raw;
        // An entry ending in ": " is only the beginning of the expected message; other texts must
        // match in full.
        std::string error;  // "" for success
    } cases[] = {
        {"401 wins over any body", "HTTP/1.1 401 X\r\nContent-Length: 3\r\n\r\n{{{", std::string(bad_token_text)},
        {"401 wins over any length", "HTTP/1.1 401 X\r\nContent-Length: 70000000\r\n\r\n", std::string(bad_token_text)},
        {"404 envelope", fake::failure(404, "未找到项目"), "未找到项目"},
        {"ok as text", answer(200, R"({"ok":"true","data":1})"), "操作失败"},
        {"ok false no error", answer(400, R"({"ok":false})"), "操作失败"},
        {"error not a text", answer(400, R"({"ok":false,"error":5})"), "操作失败"},
        {"not an object", answer(200, R"([true])"), "操作失败"},
        {"success under 500", "HTTP/1.1 500 X\r\nContent-Length: " +
                                  std::to_string(std::string(R"({"ok":true,"data":)" + snapshot + "}").size()) +
                                  "\r\n\r\n" + R"({"ok":true,"data":)" + snapshot + "}",
         ""},
        {"no data", answer(200, R"({"ok":true})"),
         "响应格式错误: invalid type: null, expected struct RunSnapshot"},
        {"not JSON", answer(200, "hello"), std::string(unparsable_text)},
        {"trailing garbage", answer(200, R"({"ok":true} x)"), std::string(unparsable_text)},
        {"number out of range", answer(200, R"({"ok":true,"data":1E400})"), std::string(unparsable_text)},
        {"invalid UTF-8", answer(200, "{\"ok\":false,\"error\":\"\xff\"}"),
         "读取响应失败: stream did not contain valid UTF-8"},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"ok\":", "读取响应失败: "},
        {"no status line", "garbage\r\n\r\n", std::string(not_running_text)},
        {"body up to the close", std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") + R"({"ok":true,"data":)" + snapshot + "}",
         ""},
        {"chunked body", std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"ok\"\r\n") +
                             [] {
                                 // The first chunk holds the five bytes {"ok" and this is the
                                 // remainder, so the split falls between a key and its colon and
                                 // the body decodes only once the chunks are joined. Chunk sizes
                                 // are written in hexadecimal, hence %zx.
                                 std::string rest = ":true,\"data\":" + snapshot + "}";
                                 char size[16];
                                 std::snprintf(size, sizeof size, "%zx", rest.size());
                                 return std::string(size) + "\r\n" + rest + "\r\n0\r\n\r\n";
                             }(),
         ""},
        {"announced body over the cap", "HTTP/1.1 200 OK\r\nContent-Length: 70000000\r\n\r\n{",
         "读取响应失败: answer larger than 64 MiB"},
    };
    for (const auto& cs : cases) {
        next = cs.raw;
        auto r = c.status(id);
        if (cs.error.empty()) {
            EXPECT_TRUE(r.has_value()) << cs.what << ": " << (r ? "" : r.error().message);
            continue;
        }
        ASSERT_FALSE(r.has_value()) << cs.what;
        EXPECT_EQ(r.error().kind, ErrorKind::Invalid);
        // The rest of such a message describes the transport failure in detail, so only the fixed
        // beginning is compared.
        if (cs.error.ends_with(": "))
            EXPECT_TRUE(r.error().message.starts_with(cs.error)) << cs.what << ": " << r.error().message;
        else
            EXPECT_EQ(r.error().message, cs.error) << cs.what;
    }

    // For script_run, absent data is a valid answer meaning that there is no run. The "no data"
    // row above shows the same body failing for status, which needs a record.
    next = answer(200, R"({"ok":true})");
    auto none = c.script_run(id);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    next = answer(200, R"({"ok":true,"data":null})");
    EXPECT_EQ(c.list_projects().error().message, "响应格式错误: invalid type: null, expected a sequence");
    // An empty object is not the same as no data: it is decoded as a record and fails for want of
    // a required field.
    next = answer(200, R"({"ok":true,"data":{}})");
    EXPECT_EQ(c.script_run(id).error().message, "响应格式错误: missing field `projectId`");
}

TEST(ClientRequests, NobodyListening) {
    uint16_t port;
    {
        // The server lives only in this block. Its port was valid a moment ago and has no listener
        // once the block ends, so the connection is refused.
        FakeServer gone([](const Request&) { return std::string(); });
        port = gone.port();
    }
    auto r = Client::from_info({port, "t"}).list_projects();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, not_running_text);
}

TEST(ClientRequests, TimeOutIsNotNotRunning) {
    FakeServer server([](const Request&) { return std::string(); });  // never answers
    Limits limits;
    // Both limits are needed: list_projects runs under bounded and stop_group under slow. With
    // slow left unset, stop_group would have no overall limit and would wait on this silent
    // server.
    limits.bounded = std::chrono::milliseconds(300);
    limits.slow = std::chrono::milliseconds(300);
    Client c = client_for(server, limits);
    auto listed = c.list_projects();
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error().message, timed_out_text);
    auto stopped = c.stop_group(id);
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().message, timed_out_text);
}

TEST(ClientRequests, SlowOperationsOutliveTheListLimit) {
    // The answer comes after the list limit; only the slow operations wait for it.
    FakeServer server([](const Request&) {
        // The delay of 400 ms lies beyond the bounded limit of 200 ms. slow stays unset, so
        // restart_group waits for the answer, while list_groups gives up at 200 ms, before the
        // content of the answer can matter.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return fake::ok(group_result);
    });
    Limits limits;
    limits.bounded = std::chrono::milliseconds(200);
    Client c = client_for(server, limits);
    EXPECT_TRUE(c.restart_group(id).has_value());
    EXPECT_EQ(c.list_groups().error().message, timed_out_text);
}

TEST(ClientRequests, ProxyVariablesAreIgnored) {
    FakeServer server([](const Request&) { return fake::ok(batch); });
    // Both spellings are set, since HTTP libraries differ in which they read. If one were
    // honoured, the request would go to port 9 instead of the fake server and fail.
    const char* names[] = {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"};
    std::vector<std::optional<std::string>> saved;
    for (const char* n : names) {
        const char* v = std::getenv(n);
        // The value is copied before setenv, which may invalidate the pointer getenv returned. An
        // unset variable is kept as nullopt, apart from one set to an empty text.
        saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
        ::setenv(n, "http://127.0.0.1:9", 1);
    }
    // The client is created while the variables are set, so reading them at construction or at the
    // request would both show up here.
    auto r = client_for(server).script_logs(id, {.after = 0, .limit = 10});
    // The environment belongs to the whole process, so it is restored before the result is checked
    // and later tests see what they had before.
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (saved[i]) ::setenv(names[i], saved[i]->c_str(), 1);
        else ::unsetenv(names[i]);
    }
    EXPECT_TRUE(r.has_value()) << r.error().message;
}

}  // namespace
