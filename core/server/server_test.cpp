/*
 * Exercises the control server end to end over real loopback sockets, with a fake engine behind it
 * that records the calls it gets. The fixture starts a server for each of its tests in a fresh
 * directory; `send` and `get` make single requests, while tests about pipelining, deadlines or
 * stalls hold connections themselves. The recorded calls show what reached the engine and in which
 * order. One test feeds bytes in memory to `parse_request` instead. Some checks read /proc and so
 * need Linux, and several rely on the deadlines and limits in transport.cpp, so a change to those
 * has to be matched here.
 */
#include "testing/temp_tree.hpp"
#include "server/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "server/client_test_support.hpp"
#include "testing/fake_operations.hpp"
#include "server/protocol.hpp"
#include "server/transport.hpp"

namespace qs = quorvane_core::server;
namespace fs = std::filesystem;
using qs::testing::Answer;
using qs::testing::Client;
using quorvane_core::testing::FakeOperations;
using namespace std::chrono_literals;

namespace {

// 32 hex digits, the length a project id needs in a route; the routing cases drop one digit and
// expect 404.
const std::string route_id = "0123456789abcdef0123456789abcdef";
const std::string json_type = "application/json; charset=utf-8";

// A file that cannot be opened gives an empty string, so a comparison with the expected text fails
// instead of throwing.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// `path` is initialised from `tree`, so `tree` has to stay declared first.
struct TempDir {
    quorvane_core::testing::TempTree tree;
    fs::path path = tree.root();
};

// Waits at most 200 x 25 ms = 5 s for the control thread to report its end and then returns either
// way; a test that depends on the end has to check `ended` itself.
void stop_and_wait(const qs::IpcServer& s) {
    s.stop();
    for (int i = 0; i < 200 && !s.ended->load(); ++i) std::this_thread::sleep_for(25ms);
}

// One running server per test. `ops` is shared with the server, so a test can change what the
// engine returns and read its calls while the server runs.
class Server : public ::testing::Test {
protected:
    void SetUp() override {
        ops = std::make_shared<FakeOperations>();
        for (const char* name : {"a", "b"}) {
            quorvane_core::model::ProjectView p;
            // One letter and 31 zeros make an id of 32 characters.
            p.id = name + std::string(31, '0');
            p.name = name;
            ops->projects.push_back(p);
        }
        quorvane_core::model::GroupView g;
        g.id = "g1";
        g.name = "组";
        ops->groups = {g};
        ops->spring_profiles = {"dev", "prod"};
        // The engine is filled before this call, because from here on the control thread may read
        // it.
        auto s = qs::start_server_in(dir.path, ops);
        ASSERT_TRUE(s) << s.error().display();
        server = *s;
    }
    void TearDown() override {
        // A failed start leaves the default handle, whose `ended` is null and must not be
        // dereferenced.
        if (server.stop_flag) stop_and_wait(server);
    }

    // Ends in its own CRLF, so header lines can simply be concatenated.
    std::string auth() const { return "Authorization: Bearer " + server.token + "\r\n"; }
    // One request on a fresh connection; `headers` are whole lines.
    std::optional<Answer> send(const std::string& method, const std::string& target, const std::string& headers,
                               const std::string& body = "") {
        std::string bytes = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers;
        // With neither a length nor chunked coding, the request is complete at the end of its head
        // and the server waits for no body.
        if (!body.empty()) bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        bytes += "\r\n" + body;
        return qs::testing::request(server.port, bytes);
    }
    std::optional<Answer> get(const std::string& target) { return send("GET", target, auth()); }

    TempDir dir;
    std::shared_ptr<FakeOperations> ops;
    qs::IpcServer server;
};

// --- start, discovery file, stop ---------------------------------------------

TEST_F(Server, DiscoveryFileIsPrivateCompactAndNamesTheListeningPort) {
    const fs::path file = dir.path / "server.json";
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = read_file(file);
    // The pattern fixes the key order and allows no spaces, and regex_match has to cover the whole
    // text, so even a trailing newline would fail.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(^\{"port":[0-9]{1,5},"token":"[0-9a-f]{64}"\}$)"))) << text;
    EXPECT_EQ(text, "{\"port\":" + std::to_string(server.port) + ",\"token\":\"" + server.token + "\"}");
    // Two version-4 UUIDs: their version digits sit at 12 and 44.
    EXPECT_EQ(server.token[12], '4');
    // The second UUID begins at 32, so its version digit is at 32 + 12 = 44.
    EXPECT_EQ(server.token[44], '4');
    // Shows that the port written to the file is the one really served.
    auto a = get("/v1/projects");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200u);
}

TEST(ServerStart, RewritesAnEarlierFileAndMakesANewTokenEachStart) {
    TempDir dir;
    const fs::path file = dir.path / "server.json";
    {
        std::ofstream out(file);
        // Longer than the new text, so a write that did not truncate would leave some of these
        // behind.
        out << std::string(500, 'x');
    }
    ::chmod(file.c_str(), 0644);
    // The file now exists with mode 0644. A mode passed when opening a file applies only if the
    // call creates it, so the check for 0600 also covers tightening the mode of an existing file.
    auto a = qs::start_server_in(dir.path, std::make_shared<FakeOperations>());
    ASSERT_TRUE(a);
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_file(file), qs::discovery_text({a->port, a->token}));

    // Both servers run at once, each on its own port, and the file names the later one.
    auto b = qs::start_server_in(dir.path, std::make_shared<FakeOperations>());
    ASSERT_TRUE(b);
    EXPECT_NE(a->token, b->token);
    EXPECT_EQ(read_file(file), qs::discovery_text({b->port, b->token}));

    // Stopping the first copy must not hide the second one from the CLI.
    stop_and_wait(*a);
    EXPECT_EQ(read_file(file), qs::discovery_text({b->port, b->token}));
    stop_and_wait(*b);
    EXPECT_FALSE(fs::exists(file));
}

TEST(ServerStart, FailsWithIoWhenTheFileCannotBeWritten) {
    TempDir dir;
    // The start does not create a missing directory; it reports that the discovery file could not
    // be written.
    auto r = qs::start_server_in(dir.path / "missing", std::make_shared<FakeOperations>());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, quorvane_core::ErrorKind::Io);
}

TEST_F(Server, StopRemovesTheFileAndThePortSoonRefuses) {
    // The file is checked straight away because `stop` deletes it itself. The port is polled, for
    // up to 100 x 20 ms of sleep, because the control thread closes the listener later.
    server.stop();
    EXPECT_FALSE(fs::exists(dir.path / "server.json"));
    bool refused = false;
    for (int i = 0; i < 100 && !refused; ++i) {
        Client c(server.port);
        refused = !c.connected();
        if (!refused) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(refused);
    // Stopping again, with the file already gone, does nothing visible.
    server.stop();
}

TEST_F(Server, StopLeavesAFileWrittenBySomeoneElse) {
    const fs::path file = dir.path / "server.json";
    // Well formed, but it can never be this server's token: digit 12 is 'b', where a version-4
    // UUID has '4'.
    const std::string other = qs::discovery_text({1, std::string(64, 'b')});
    {
        std::ofstream out(file, std::ios::trunc);
        out << other;
    }
    server.stop();
    EXPECT_EQ(read_file(file), other);
}

TEST_F(Server, ListensOnlyOn127001) {
    Client other(server.port, "127.0.0.2");
    EXPECT_FALSE(other.connected());
    Client self(server.port);
    EXPECT_TRUE(self.connected());
}

// The inode of each socket of this process whose local port is `port`.
std::vector<std::string> socket_inodes(uint16_t port, bool listening) {
    std::vector<std::string> out;
    std::ifstream in("/proc/net/tcp");
    std::string line;
    // Skips the line of column headings.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream s(line);
        // The queue sizes and the timer are pairs joined by a colon and read as one word each,
        // which makes the inode the tenth word.
        std::string sl, local, remote, st, queues, timer, retr, uid, timeout, inode;
        s >> sl >> local >> remote >> st >> queues >> timer >> retr >> uid >> timeout >> inode;
        auto colon = local.find(':');
        // The address is written in hex as address:port, so port 8080 reads as 1F90. Matching the
        // local side leaves out the client's end of a connection, whose local port is a different
        // one.
        if (std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
        // State 0A is a listening socket; with `listening` false, sockets in the other states are
        // collected.
        if ((st == "0A") == listening) out.push_back(inode);
    }
    return out;
}

// The descriptor flags of the socket with that inode in this process, or -1.
int fd_flags_of_inode(const std::string& inode) {
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // Another thread may close a descriptor during the walk; its link can then no longer be
        // read and is passed over.
        auto target = fs::read_symlink(e.path(), ec);
        // Linux shows a socket descriptor as a link to socket:[inode], the same inode number that
        // /proc/net/tcp lists.
        if (!ec && target.string() == "socket:[" + inode + "]")
            return ::fcntl(std::stoi(e.path().filename().string()), F_GETFD);
    }
    return -1;
}

TEST_F(Server, ListenerAndAcceptedSocketsAreCloseOnExec) {
    Client c(server.port);
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.send("GET /v1/projects HTTP/1.1\r\n" + auth() + "\r\n"));
    ASSERT_TRUE(c.read());  // the connection is accepted and served by now
    auto listening = socket_inodes(server.port, true);
    auto accepted = socket_inodes(server.port, false);
    // Exactly one of each: `c` is the only client so far, and keep-alive holds its connection open
    // after the answer.
    ASSERT_EQ(listening.size(), 1u);
    ASSERT_EQ(accepted.size(), 1u);
    for (const auto& inode : {listening[0], accepted[0]}) {
        int flags = fd_flags_of_inode(inode);
        // -1 has all its bits set and would pass the flag check below, so a descriptor that was
        // not found has to be caught here.
        ASSERT_GE(flags, 0) << inode;
        EXPECT_TRUE(flags & FD_CLOEXEC) << inode;
    }
}

// The kernel keeps at most 15 characters of a thread name. "quorvane-ipc-io" has exactly 15, so a
// longer name could not be found here in full.
std::vector<std::string> thread_names() {
    std::vector<std::string> out;
    for (const auto& t : fs::directory_iterator("/proc/self/task")) {
        std::string name = read_file(t.path() / "comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        out.push_back(name);
    }
    return out;
}

TEST_F(Server, AnswersOnANamedControlThreadThatEndsAfterStop) {
    auto names = thread_names();
    // Whole names are compared, so the I/O thread "quorvane-ipc-io" does not add to this count.
    EXPECT_EQ(std::count(names.begin(), names.end(), "quorvane-ipc"), 1) << ::testing::PrintToString(names);
    stop_and_wait(server);
    EXPECT_TRUE(server.ended->load());
    // The I/O thread is joined before the control thread ends.
    for (int i = 0; i < 100; ++i) {
        // `ended` is set by the control thread while it still runs, so its name may be listed for
        // a moment longer.
        names = thread_names();
        if (std::count(names.begin(), names.end(), "quorvane-ipc") == 0) break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "quorvane-ipc-io"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "quorvane-ipc"), 0);
}

// --- authentication ----------------------------------------------------------

TEST_F(Server, AuthenticationLooksAtEveryAuthorizationHeader) {
    const std::string t = server.token;
    struct Case { std::string headers; unsigned status; };
    // Header names ignore case and the spaces around a value are trimmed, so the first case
    // passes. The scheme is compared exactly, so "bearer" or a second space after it is refused.
    // With several Authorization headers one match is enough, whether it comes first or last.
    const Case cases[] = {
        {"AUTHORIZATION:   Bearer " + t + "  \r\n", 200},
        {"authorization: bearer " + t + "\r\n", 401},
        {"Authorization: Bearer  " + t + "\r\n", 401},
        {"Authorization: x\r\nAuthorization: Bearer " + t + "\r\n", 200},
        {"Authorization: Bearer " + t + "\r\nAuthorization: x\r\n", 200},
        {"Authorization: Bearer " + std::string(64, '0') + "\r\n", 401},
        {"Authorization: Bearer " + t.substr(0, 63) + "\r\n", 401},
        {"", 401},
    };
    for (const auto& c : cases) {
        auto a = send("GET", "/v1/projects", c.headers);
        ASSERT_TRUE(a) << c.headers;
        EXPECT_EQ(a->status, c.status) << c.headers;
        EXPECT_EQ(a->content_type, json_type);
        if (c.status == 401) {
            EXPECT_EQ(a->body, R"({"ok":false,"error":"访问令牌无效"})");
        }
    }
}

TEST_F(Server, UnauthorizedAnswerIsTheSameForEveryPathAndMethod) {
    for (const char* method : {"GET", "POST", "HEAD", "DELETE", "foo"})
        for (const char* target : {"/v1/projects", "/nonexistent", "/v1/projects/x/start"}) {
            auto a = send(method, target, "", "{}");
            ASSERT_TRUE(a) << method << target;
            EXPECT_EQ(a->status, 401u);
            EXPECT_EQ(a->content_type, json_type);
            EXPECT_EQ(a->body, R"({"ok":false,"error":"访问令牌无效"})");
        }
    // Access is decided before routing, so none of the 5 x 3 = 15 requests reaches the engine, not
    // even those with a valid path.
    EXPECT_TRUE(ops->calls().empty());
}

// --- routing over the wire ---------------------------------------------------

TEST_F(Server, RoutesMethodsAndTargetsAsSent) {
    const std::string list = "{\"ok\":true,\"data\":";
    const std::string missing = R"({"ok":false,"error":"未找到项目"})";
    struct Case { std::string method, target; unsigned status; bool listed; };
    // A known path with the wrong method gives 404, not 405. Lower-case "get" counts as GET, and
    // doubled slashes, a trailing slash and the query do not change the match. The last two cases
    // are an id of 31 digits and a GET on the cancel route.
    const Case cases[] = {
        {"GET", "/v1/projects", 200, true},
        {"GET", "/v1/projects/", 200, true},
        {"GET", "//v1//projects", 200, true},
        {"get", "/v1/projects", 200, true},
        {"GET", "/v1/projects?x=1", 200, true},
        {"GET", "/v2/projects", 404, false},
        {"POST", "/v1/projects", 404, false},
        {"HEAD", "/v1/projects", 404, false},
        {"PUT", "/v1/projects", 404, false},
        {"DELETE", "/v1/projects", 404, false},
        {"FOO", "/v1/projects", 404, false},
        {"GET", "/v1/projects/" + route_id.substr(1) + "/status", 404, false},
        {"GET", "/v1/projects/" + route_id + "/exec/cancel", 404, false},
    };
    for (const auto& c : cases) {
        auto a = send(c.method, c.target, auth());
        ASSERT_TRUE(a) << c.method << " " << c.target;
        EXPECT_EQ(a->status, c.status) << c.method << " " << c.target;
        EXPECT_EQ(a->content_type, json_type);
        if (c.listed) {
            EXPECT_TRUE(a->body.starts_with(list)) << a->body;
        } else {
            EXPECT_EQ(a->body, missing);
        }
    }
}

TEST_F(Server, AnswersCarryOnlyContentTypeAndLength) {
    auto a = get("/v1/projects");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->header_count, 2u);
    EXPECT_EQ(a->content_type, json_type);
    auto h = send("HEAD", "/v1/projects", auth());
    ASSERT_TRUE(h);
    EXPECT_EQ(h->status, 404u);
    // This answer also ends the connection and says so in a Connection header, which a kept-alive
    // HTTP/1.1 answer leaves out.
    EXPECT_EQ(h->connection, "close");
}

TEST_F(Server, QueryAndBodyReachTheEngine) {
    // The values are decoded before use: %2B5 becomes "+5" and is read as 5, the plus in a+b
    // becomes a space, and %E4%B8%AD is the UTF-8 form of 中.
    auto a = get("/v1/projects/" + route_id + "/logs?tail=%2B5&grep=a+b&level=%E4%B8%AD");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200u);
    EXPECT_EQ(ops->last().query.limit, 5u);
    EXPECT_EQ(ops->last().query.grep, "a b");
    EXPECT_EQ(ops->last().query.level, "中");

    // Both values are trimmed, so " c " arrives as "c" and the blank profile as an empty string.
    auto s = send("POST", "/v1/projects/" + route_id + "/start", auth(), R"({"configId":" c ","springProfile":" "})");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->status, 200u);
    EXPECT_EQ(ops->last().config_id, "c");
    EXPECT_EQ(ops->last().spring_profile, "");

    // A body on a GET is read and ignored; an invalid byte does not fail the request.
    auto g = send("get", "/v1/projects/" + route_id + "/status", auth(), "\xFF\xFE");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->status, 200u);
}

TEST_F(Server, ErrorKindsGiveTheirStatus) {
    struct Case { quorvane_core::Error e; unsigned status; };
    const Case cases[] = {
        {quorvane_core::Error::conflict("项目已在运行"), 409},
        {quorvane_core::Error::not_found(), 404},
        {quorvane_core::Error::invalid("请指定 package.json 中的脚本"), 400},
        {quorvane_core::Error::db("locked"), 400},
    };
    for (const auto& c : cases) {
        // The fake keeps this error until the next case replaces it.
        ops->error = c.e;
        auto a = send("POST", "/v1/projects/" + route_id + "/exec", auth(), "{}");
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, c.status);
        EXPECT_EQ(a->content_type, json_type);
        // The message is placed in the JSON unescaped, so a case added here must not have a text
        // with quotes or backslashes.
        EXPECT_EQ(a->body, "{\"ok\":false,\"error\":\"" + c.e.display() + "\"}");
    }
}

// --- bodies ------------------------------------------------------------------

TEST_F(Server, MultiByteCharacterAcrossAReadBoundaryStaysWhole) {
    // "中" (3 bytes) straddles the first 4096-byte piece.
    std::string prefix = "{\"configId\":\"";
    // The prefix is 13 bytes and the pad 4095 - 13 - 1 = 4081, so 中 takes bytes 4094 to 4096
    // counted from 0: two of them end the first piece and the third begins the next. Decoding
    // piece by piece would spoil the character.
    std::string pad(4095 - prefix.size() - 1, 'x');
    std::string body = prefix + pad + "中\"}";
    auto a = send("POST", "/v1/projects/" + route_id + "/start", auth(), body);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200u);
    EXPECT_EQ(ops->last().config_id, pad + "中");
}

TEST_F(Server, ChunkedBodyIsRead) {
    // Chunk sizes are hexadecimal: 8 bytes, then A = 10 bytes. The split falls inside the key
    // "script", so the chunks have to be joined before the JSON is parsed.
    std::string bytes = "POST /v1/projects/" + route_id + "/exec HTTP/1.1\r\n" + auth() +
                        "Transfer-Encoding: chunked\r\n\r\n"
                        "8\r\n{\"script\r\n"
                        "A\r\n\":\"build\"}\r\n"
                        "0\r\n\r\n";
    auto a = qs::testing::request(server.port, bytes);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200u);
    EXPECT_EQ(ops->last().script, "build");
}

TEST_F(Server, LongBodyIsCutAnsweredAndTheConnectionClosed) {
    // A JSON body cut at the limit reads as malformed: a start with the default configuration.
    std::string body = "{\"configId\":\"c\",\"pad\":\"" + std::string(1'200'000, 'p') + "\"}";
    for (bool expect_continue : {false, true}) {
        Client c(server.port);
        ASSERT_TRUE(c.connected());
        std::string head = "POST /v1/projects/" + route_id + "/start HTTP/1.1\r\n" + auth() +
                           "Content-Length: " + std::to_string(body.size()) + "\r\n" +
                           (expect_continue ? "Expect: 100-continue\r\n" : "") + "\r\n";
        ASSERT_TRUE(c.send(head));
        if (expect_continue) {
            // The body is held back until the interim 100 arrives, as a client that sends Expect:
            // 100-continue does.
            auto interim = c.read();
            ASSERT_TRUE(interim);
            EXPECT_EQ(interim->status, 100u);
        }
        // The server stops reading near the limit, so part of this is still under way when it
        // answers. It drains the rest for a while, because closing a socket with unread input can
        // reset the connection and lose the answer.
        ASSERT_TRUE(c.send(body));
        auto a = c.read();
        ASSERT_TRUE(a) << expect_continue;
        EXPECT_EQ(a->status, 200u);
        EXPECT_EQ(a->connection, "close");
        EXPECT_EQ(ops->last().op, "start");
        EXPECT_EQ(ops->last().config_id, std::nullopt);
        EXPECT_TRUE(c.closed_by_server());
    }
}

TEST_F(Server, UnauthenticatedLongPostStillGetsItsAnswer) {
    // 1.2 MB is below the 4 MiB that the server drains after an answer that ends the connection,
    // so the upload can finish and the 401 can still be read.
    std::string body(1'200'000, 'p');
    Client c(server.port);
    ASSERT_TRUE(c.send("POST /v1/projects/" + route_id + "/start HTTP/1.1\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body));
    auto a = c.read();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 401u);
    EXPECT_TRUE(ops->calls().empty());
}

// The in-memory form of a connection's reading, which the fuzzing drives.
TEST(ParseRequest, ReadsAsAConnectionDoes) {
    const std::string token(64, 'a');
    // The same check by token that the tests above see over the wire, here with a fixed token and
    // no server.
    const qs::Admit admit = [&](const std::vector<std::string_view>& v) { return qs::authorized(v, token); };
    const std::string auth = "Authorization: Bearer " + token + "\r\n";
    // `parsed` concerns the head alone. `complete` is false when the body ended early, was cut, or
    // was left unread because the caller was not admitted.
    struct Case {
        const char* name;
        std::string bytes;
        bool parsed;
        std::string body;
        bool complete;
    };
    std::vector<Case> cases = {
        {"get", "GET /v1/projects HTTP/1.1\r\n" + auth + "\r\n", true, "", true},
        {"length", "POST /x HTTP/1.1\r\n" + auth + "Content-Length: 4\r\n\r\nabcdEXTRA", true, "abcd", true},
        {"chunked", "POST /x HTTP/1.1\r\n" + auth + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n1\r\nc\r\n0\r\n\r\n",
         true, "abc", true},
        {"body cut short", "POST /x HTTP/1.1\r\n" + auth + "Content-Length: 9\r\n\r\nabc", true, "abc", false},
        {"not admitted: body unread", "POST /x HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd", true, "", false},
        {"head not ended", "GET /x HTTP/1.1\r\n" + auth, false, "", false},
        {"not HTTP", "GARBAGE\r\n\r\n", false, "", false},
    };
    // Header fields of exactly the parser's limit of 8 KiB (the request line
    // is not counted) are read; twice as much is not.
    auto head_with_fields_of = [&](std::size_t n) {
        // For n = 8192 the token line takes 88 bytes and "X-Pad: " 7, which leaves 8192 - 95 - 4 =
        // 8093 for the padding; the 4 are the two closing CRLFs. A value of n below 99 would make
        // the subtraction wrap around.
        std::string fields = auth + "X-Pad: ";
        fields += std::string(n - fields.size() - 4, 'p') + "\r\n\r\n";
        return "GET /v1/projects HTTP/1.1\r\n" + fields;
    };
    cases.push_back({"head at the limit", head_with_fields_of(8192), true, "", true});
    cases.push_back({"head over the limit", head_with_fields_of(16384), false, "", false});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = qs::parse_request(c.bytes, admit);
        ASSERT_EQ(r.has_value(), c.parsed);
        // Without a parsed head there is no body to compare.
        if (!r) continue;
        EXPECT_EQ(r->body.bytes, c.body);
        EXPECT_EQ(r->body.complete, c.complete);
    }
    // A body longer than the cut stops after the read that crosses it.
    std::string big(1'200'000, 'b');
    auto r = qs::parse_request("POST /x HTTP/1.1\r\n" + auth + "Content-Length: " + std::to_string(big.size()) +
                                   "\r\n\r\n" + big,
                               admit);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->body.complete);
    // The size is tested after each piece is appended, so the body can pass the cut, but by less
    // than one piece.
    EXPECT_GE(r->body.bytes.size(), qs::body_cut);
    EXPECT_LT(r->body.bytes.size(), qs::body_cut + qs::body_piece);
}

// --- order and concurrency ---------------------------------------------------

TEST_F(Server, PipelinedRequestsAreAnsweredInOrder) {
    Client c(server.port);
    // Both heads leave in one write. The server reads the second one only after writing the first
    // answer, and until then any bytes it has already received stay in the connection's buffer.
    const std::string two = "GET /v1/projects/" + route_id + "/profiles HTTP/1.1\r\n" + auth() + "\r\n" +
                            "GET /v1/groups HTTP/1.1\r\n" + auth() + "\r\n";
    ASSERT_TRUE(c.send(two));
    auto first = c.read();
    auto second = c.read();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->body, R"({"ok":true,"data":["dev","prod"]})");
    EXPECT_TRUE(second->body.starts_with(R"({"ok":true,"data":[{"id":"g1")")) << second->body;
    // Keep-alive: a third request on the same connection.
    ASSERT_TRUE(c.send("GET /v1/projects HTTP/1.1\r\n" + auth() + "\r\n"));
    auto third = c.read();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 200u);
}

// A new connection has 10 s to send its first request; one that has been
// served waits 120 s for the next. Both are watched at once, so the whole
// check costs one first-request deadline.
TEST_F(Server, SilentConnectionIsClosedWhileAServedOneIsKeptPastTheFirstDeadline) {
    Client silent(server.port);
    ASSERT_TRUE(silent.connected());
    Client served(server.port);
    ASSERT_TRUE(served.send("GET /v1/projects HTTP/1.1\r\n" + auth() + "\r\n"));
    auto first = served.read();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200u);
    const auto answered = std::chrono::steady_clock::now();

    // The 10 s deadline plus 3 s of slack.
    EXPECT_TRUE(silent.closed_by_server(13s));
    // Past the first-request deadline as counted from the served answer too.
    std::this_thread::sleep_until(answered + 11s);
    ASSERT_TRUE(served.send("GET /v1/groups HTTP/1.1\r\n" + auth() + "\r\n"));
    auto second = served.read();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200u);
}

TEST_F(Server, Http10RequestIsAnsweredAndClosed) {
    Client c(server.port);
    ASSERT_TRUE(c.send("GET /v1/projects HTTP/1.0\r\n" + auth() + "\r\n"));
    auto a = c.read();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200u);
    // HTTP/1.0 keeps a connection open only on request, so the server closes it though the client
    // did not ask for that.
    EXPECT_TRUE(c.closed_by_server());
}

TEST_F(Server, RequestQueuedBehindASlowCallIsAnsweredAfterIt) {
    // Long enough for the second request to arrive while the first is still in the engine.
    ops->delay = 300ms;
    Client slow(server.port);
    ASSERT_TRUE(slow.send("POST /v1/projects/" + route_id + "/stop HTTP/1.1\r\n" + auth() + "\r\n"));
    // Let the slow request reach the engine before the second head arrives.
    for (int i = 0; i < 100 && ops->calls().empty(); ++i) std::this_thread::sleep_for(5ms);
    Client quick(server.port);
    ASSERT_TRUE(quick.send("GET /v1/groups HTTP/1.1\r\n" + auth() + "\r\n"));
    auto q = quick.read();
    auto s = slow.read();
    ASSERT_TRUE(q && s);
    // The recorded calls prove the order. The order of the two reads above does not, since each
    // answer waits in its own socket.
    auto calls = ops->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].op, "stop");
    EXPECT_EQ(calls[1].op, "list_groups");
}

TEST_F(Server, ACallerThatStopsSendingItsBodyHoldsNobodyElse) {
    // Exactly the size limit, so once it is all sent it still reads whole.
    const std::string prefix = "{\"configId\":\"c\",\"pad\":\"";
    // The prefix takes 23 bytes and the closing quote and brace 2, which leaves 999,975 for the
    // padding.
    const std::string body = prefix + std::string(1'000'000 - prefix.size() - 2, 'p') + "\"}";
    Client stalled(server.port);
    ASSERT_TRUE(stalled.send("POST /v1/projects/" + route_id + "/start HTTP/1.1\r\n" + auth() +
                             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 10)));
    // Let its head arrive first, so a server that reads bodies in answering
    // order would take it before the others.
    std::this_thread::sleep_for(100ms);

    std::chrono::steady_clock::duration slowest{};
    // The loop has to finish within the 10 s body deadline. After that the server gives up on the
    // stalled body and queues the request as it stands, which would disturb the calls checked
    // below.
    for (int i = 0; i < 20; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        auto a = get("/v1/projects");
        slowest = std::max(slowest, std::chrono::steady_clock::now() - t0);
        ASSERT_TRUE(a) << i;
        EXPECT_EQ(a->status, 200u) << i;
    }
    // Every answer came while the stalled request had not reached the engine:
    // none of them waited behind it.
    for (const auto& call : ops->calls()) EXPECT_EQ(call.op, "list_projects");
    EXPECT_EQ(ops->calls().size(), 20u);
    // Kept for the test report only; no limit is set on it, so a loaded machine does not fail the
    // test.
    RecordProperty("slowest_list_ms",
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()));

    // The slow caller itself is served once it sends the rest.
    ASSERT_TRUE(stalled.send(body.substr(10)));
    auto a = stalled.read();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200u);
    EXPECT_EQ(ops->last().op, "start");
    // A body that was cut would read as malformed and give no configuration, so "c" shows that it
    // arrived whole.
    EXPECT_EQ(ops->last().config_id, "c");
}

TEST_F(Server, ACallerThatStopsReadingHoldsNobodyElse) {
    // An answer of some 20 MB, far more than the socket buffers take, left
    // unread while another caller is served.
    const std::string ts = "2026-01-01 00:00:00.000";
    ops->log_lines = {{7, ts, "stdout", "INFO", "你好"}};
    // Adds 99,999 lines of 200 characters, about 20 MB before the JSON around them. The last
    // number, 100,006, is the one that the end of the answer must show.
    for (uint64_t seq = 8; seq <= 100'006; ++seq)
        ops->log_lines.push_back({seq, ts, "stdout", "INFO", std::string(200, 'x')});
    Client deaf(server.port);
    ASSERT_TRUE(deaf.send("GET /v1/projects/" + route_id + "/logs HTTP/1.1\r\n" + auth() + "\r\n"));
    // Waits for the log request to reach the engine, so that the next caller really comes after
    // it.
    for (int i = 0; i < 200 && ops->calls().empty(); ++i) std::this_thread::sleep_for(5ms);
    auto a = get("/v1/groups");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200u);
    // A control thread that had waited for the deaf caller would have given
    // up on it (its write deadline) before answering the other; here it is
    // still being written and arrives whole.
    auto big = deaf.read();
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 200u);
    // `lastSeq` stands at the very end of the JSON, so finding it there shows that the tail of the
    // answer was not lost.
    EXPECT_TRUE(big->body.ends_with(R"("lastSeq":100006}})")) << big->body.substr(big->body.size() - 60);
}

TEST_F(Server, ConcurrentClientsAreAllServed) {
    // Shared by eight threads, hence atomic. A failed request only lowers the count, which is
    // compared with 8 x 10 = 80 after the joins.
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                auto a = get("/v1/projects");
                if (a && a->status == 200) ++ok;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 80);
}

// Connections opened and left silent, more than the process could hold:
// a caller that sends is served, and the silent ones are closed rather than
// kept, so they cannot use up the descriptors.
TEST_F(Server, SilentConnectionsCannotStarveTheCallersThatSend) {
    rlimit lim{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lim), 0);
    if (lim.rlim_max < 4096) GTEST_SKIP() << "the hard descriptor limit is too low for this test";
    rlimit raised = lim;
    // Both ends of each connection live in this process: 1100 client sockets and up to 256
    // accepted ones are more than the common soft limit of 1024. A process may raise its soft
    // limit as far as the hard one without privileges.
    raised.rlim_cur = lim.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> silent;
    for (int i = 0; i < 1100; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        // The connection is made once the kernel has queued it, so success here does not mean that
        // the server has accepted it.
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0) << i;
        silent.push_back(fd);
    }
    auto a = get("/v1/projects");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200u);

    // Counts the connections that the server has ended, without waiting. A result of 0 is an
    // orderly close, EAGAIN means still open with nothing to read, and another error, such as a
    // reset, counts as ended.
    auto closed = [&] {
        std::size_t n = 0;
        for (int fd : silent) {
            char c;
            ssize_t r = ::recv(fd, &c, 1, MSG_DONTWAIT);
            if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) ++n;
        }
        return n;
    };
    // At most the ceiling of 256 connections is held; the rest are closed.
    std::size_t ended = 0;
    // At least 1100 - 256 = 844 have to end. The wait sleeps for at most 200 x 25 ms = 5 s, less
    // than the 10 s first-request deadline that would close silent connections in any case.
    for (int i = 0; i < 200 && (ended = closed()) < silent.size() - 256; ++i) std::this_thread::sleep_for(25ms);
    EXPECT_GE(ended, silent.size() - 256);
    for (int fd : silent) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &lim);
}

// Far more callers than the connections held at once, each sending its
// request as soon as it is connected: none of them is dropped to make room.
TEST_F(Server, ABurstOfCallersThatSendIsServedWhole) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With Connection: close the server ends the connection after its answer, so the loop below
    // can read up to the end of the stream without parsing a length.
    const std::string req = "GET /v1/projects HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth() + "Connection: close\r\n\r\n";
    std::vector<int> callers;
    // 300 is above the ceiling of 256; callers that find it reached wait in the listen queue until
    // others have finished.
    for (int i = 0; i < 300; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        // A caller left without an answer then gives up after 20 s and lowers the count, instead
        // of hanging the test.
        timeval wait{20, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0) << i;
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
        // end the whole test process.
        ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size())) << i;
        callers.push_back(fd);
    }
    int answered = 0;
    for (int fd : callers) {
        std::string got;
        char buf[4096];
        // Stops at the end of the stream, and also on an error or the receive timeout; in those
        // cases the text read so far decides.
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<std::size_t>(n));
        if (got.starts_with("HTTP/1.1 200")) ++answered;
        ::close(fd);
    }
    EXPECT_EQ(answered, 300);
}

TEST_F(Server, ABrokenRequestDoesNotStopTheServer) {
    // Malformed heads and clients that vanish mid-request.
    for (const std::string& bytes : {std::string("GARBAGE\r\n\r\n"),
                                    "POST /v1/projects/" + route_id + "/start HTTP/1.1\r\n" + auth() +
                                        "Content-Length: 100\r\n\r\n{\"conf",
                                    std::string("GET /v1/projects HTTP/1.1\r\nX: ") + std::string(20000, 'x')}) {
        // The first is not HTTP, the second announces 100 bytes and sends 6, and the third has far
        // more header bytes than the parser's 8 KiB limit and no end. The result of sending is
        // ignored, since the server may close before all of it has gone out.
        Client c(server.port);
        c.send(bytes);
    }
    // A fresh connection shows that both server threads survived all three.
    auto a = get("/v1/projects");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200u);
}

}  // namespace
