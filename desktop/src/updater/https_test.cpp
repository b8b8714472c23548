// The updater over libcurl against an HTTPS server on 127.0.0.1 with a
// certificate made for this run: real TLS, real redirects, real stalls.

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <random>

#include "tls_server.hpp"
#include "updater_fakes.hpp"

namespace quorvane_desktop_lib::updater {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using quorvane_core::text::dump;

// The updater asks for the first path itself, below base_url. The second is known to it just
// through the release record that offer() serves.
const std::string release_path = "/api/quorvane/release/current";
const std::string package_path = "/pkg/Quorvane.tar.gz";

std::string json(const UpdaterStatus& s) { return dump(to_json(s)); }
// A status that is no error gives its state name in angle brackets, such as "<available>", so a
// failed comparison shows which state came instead.
std::string message_of(const UpdaterStatus& s) {
    auto* e = std::get_if<state::Error>(&s);
    return e ? e->message : "<" + std::string(state_name(s)) + ">";
}

// One TLS server plays both the release host and the package host, answering from `routes` by
// request path. A test fills the routes, adjusts cfg, then calls make() or offer() and drives the
// updater. Routes can change at any time, but a change to cfg takes effect with the next make(),
// since the transport copies its settings when it is built.
class HttpsTest : public ::testing::Test {
public:
    HttpsTest() {
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
            ::unsetenv(v);
    }
    void SetUp() override {
        ASSERT_TRUE(TestCertificate::get().ok) << "openssl could not make a certificate";
        server = std::make_unique<TlsServer>([this](const SeenRequest& r, Connection& c) {
            // The handler is copied under the lock and run after it is released. Some handlers
            // stall for up to 30 seconds and would otherwise block route() and the other
            // connections.
            std::function<void(Connection&)> route;
            {
                std::lock_guard lk(mu);
                auto it = routes.find(r.target);
                if (it != routes.end()) route = it->second;
            }
            if (route)
                route(c);
            else
                c.write(http_response(404, "no such path"));
        });
        cfg.base_url = server->url();
        cfg.ca_file = TestCertificate::get().cert.string();
        // Short enough that the 5 second stalls in the tests run into the idle limit.
        cfg.read_idle_timeout = 1s;
    }
    void TearDown() override {
        // The updater goes first, so that none of its requests is still running when the server is
        // destroyed. It is null if the test built none.
        if (u) u->stop();
        u.reset();
        server.reset();
    }

    void route(const std::string& path, std::function<void(Connection&)> f) {
        std::lock_guard lk(mu);
        routes[path] = std::move(f);
    }
    void serve(const std::string& path, std::string raw) {
        route(path, [raw](Connection& c) { c.write(raw); });
    }
    // Replaces the updater by a new one built from the current cfg, so the tests run offer() or a
    // check again before a download. The reference returned by an earlier call is invalid
    // afterwards.
    Updater& make() {
        if (u) u->stop();
        u = Updater::create(cfg, curl_transport(cfg), std::make_shared<FakeLauncher>(), steady_clock());
        return *u;
    }
    // A release offering the package at `path` with the digest of `bytes`; checked.
    void offer(const std::string& bytes, const std::string& path = package_path) {
        // Serves the release record alone; the package route belongs to the test. The served bytes
        // may therefore differ from those behind the digest, as when "abcde" is served for a
        // release made from "package".
        serve(release_path, http_response(200, release_json("0.2.0", server->url(path),
                                                            sha512_base64(bytes))));
        make();
        ASSERT_EQ(state_name(u->check(host)), "available");
    }
    // The host outlives make(), so after several downloads in one test the list is not limited to
    // the latest one; such tests look at back().
    std::vector<Json> downloading_events() {
        std::vector<Json> out;
        for (auto& p : host->payloads()) {
            auto j = Json::parse(p);
            if (j["state"] == "downloading") out.push_back(j);
        }
        return out;
    }
    fs::path final_file() { return tmp / "data/updates/0.2.0-Quorvane.tar.gz"; }
    // Name of the package while it is being received; a finished download leaves just
    // final_file().
    fs::path partial_file() { return tmp / "data/updates/0.2.0-Quorvane.tar.gz.part"; }

    // Declared before `host`, whose initialiser uses it. `mu` and `routes` likewise come before
    // `server`, whose handler uses them, so they are destroyed after it.
    quorvane_core::testing::TempTree tmp;
    std::mutex mu;
    std::map<std::string, std::function<void(Connection&)>> routes;
    std::unique_ptr<TlsServer> server;
    UpdaterConfig cfg;
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>(tmp / "data");
    std::shared_ptr<Updater> u;
};

std::string random_bytes(size_t n) {
    // The fixed seed gives the same bytes on every run.
    std::mt19937 gen(42);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

TEST_F(HttpsTest, CheckAndDownload) {
    // 3145735 bytes are 48 times the transport's 65536-byte buffer plus 7, so the body arrives in
    // many pieces and does not divide evenly.
    const std::string pkg = random_bytes(3 * 1024 * 1024 + 7);
    serve(package_path, http_response(200, pkg));
    offer(pkg);
    EXPECT_EQ(json(u->download(host)),
              R"({"state":"downloaded","currentVersion":"0.1.1","version":"0.2.0","releaseNotes":"修复","updatePolicy":"recommend","forceUpdate":false})");

    auto progress = downloading_events();
    // The test fixes the first and the last event and leaves the number between them open. The
    // first one comes with a total of 0 although the response announces its length.
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(dump(progress.front()),
              R"({"state":"downloading","currentVersion":"0.1.1","version":"0.2.0","percent":0.0,"transferred":0,"total":0,"updatePolicy":"recommend","forceUpdate":false})");
    EXPECT_EQ(progress.back()["transferred"], pkg.size());
    EXPECT_EQ(progress.back()["total"], pkg.size());
    EXPECT_EQ(progress.back()["percent"], 100.0);
    EXPECT_EQ(Json::parse(host->payloads().back())["state"], "downloaded");

    std::ifstream in(final_file(), std::ios::binary);
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of binary data on a
    // mismatch.
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == pkg);
    EXPECT_FALSE(fs::exists(partial_file()));
    EXPECT_EQ(u->peek_pending()->downloaded, final_file());

    // Every request is a new connection, with our agent and no compression.
    u->check(host);
    auto seen = server->requests();
    // The check in offer(), the download and the check just above.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(server->connections(), 3);
    for (auto& r : seen) {
        EXPECT_EQ(r.user_agent, "Quorvane/0.1.1");
        EXPECT_EQ(r.accept_encoding, "");
    }
}

TEST_F(HttpsTest, CheckFailureTexts) {
    // The three texts tell how far the request got: no final response headers, a body that was
    // lost or too long after the headers, and a complete body that does not parse.
    const std::string network = "网络异常，无法检查更新，请稍后重试";
    const std::string no_answer = "检查更新接口无响应";
    const std::string bad_json = "检查更新接口返回非法 JSON";
    struct Row {
        std::string name;
        std::function<void(HttpsTest&)> setup;
        std::string message;
    } rows[] = {
        {"404", [](HttpsTest& t) { t.serve(release_path, http_response(404, "gone")); },
         "检查更新失败（HTTP 404）"},
        {"502", [](HttpsTest& t) { t.serve(release_path, http_response(502, "")); },
         "检查更新失败（HTTP 502）"},
        {"not json", [](HttpsTest& t) { t.serve(release_path, http_response(200, "not json")); },
         bad_json},
        {"body over 10 MiB",
         [](HttpsTest& t) { t.serve(release_path, http_response(200, std::string(10485761, ' '))); },
         no_answer},
        {"body of exactly 10 MiB",
         [](HttpsTest& t) { t.serve(release_path, http_response(200, std::string(10485760, ' '))); },
         bad_json},
        {"closed port",
         [](HttpsTest& t) { t.cfg.base_url = "https://127.0.0.1:" + std::to_string(closed_port()); },
         network},
        {"http base address",
         [](HttpsTest& t) {
             // The port does listen, but the transport's https-only protocol list fails the
             // request before any response.
             t.cfg.base_url = "http://127.0.0.1:" + std::to_string(t.server->port());
         },
         network},
        {"untrusted certificate", [](HttpsTest& t) { t.cfg.ca_file.reset(); }, network},
        {"stall before the headers",
         [](HttpsTest& t) { t.route(release_path, [](Connection& c) { c.stall(5s); }); }, network},
        {"stall after the headers",
         [](HttpsTest& t) {
             // Complete headers make the difference from the row above: the 1 second idle limit
             // now expires in the body, so the message is about the missing answer and not the
             // network.
             t.route(release_path, [](Connection& c) {
                 c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"co");
                 c.stall(5s);
             });
         },
         no_answer},
        {"short body",
         [](HttpsTest& t) {
             // The 10 bytes sent are valid JSON by themselves, yet 100 were announced. The
             // transport reports such a body as Ok but marked short, and the check still has to
             // turn it down.
             t.route(release_path, [](Connection& c) {
                 c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"code\":0}");
             });
         },
         no_answer},
    };
    for (auto& r : rows) {
        // Rows change cfg, so each starts from working settings again. Without this, the row that
        // drops the CA file would make the later ones fail with the network text for the wrong
        // reason.
        cfg.base_url = server->url();
        cfg.ca_file = TestCertificate::get().cert.string();
        r.setup(*this);
        make();
        EXPECT_EQ(message_of(u->check(host)), r.message) << r.name;
    }
}

// The connect limit covers the TLS handshake: a listener whose connections
// are never answered fails the check once it passes.
TEST_F(HttpsTest, ConnectLimitCoversTheHandshake) {
    asio::io_context io;
    // The system completes the TCP connection from the listen backlog without an accept, so the
    // client connects and then waits for a TLS answer that does not come.
    tcp::acceptor silent(io, {asio::ip::make_address("127.0.0.1"), 0});  // never accepts
    cfg.base_url = "https://127.0.0.1:" + std::to_string(silent.local_endpoint().port());
    cfg.connect_timeout = 1s;
    // Far above the connect limit, because the idle clock is already running during the handshake
    // and must not be what ends this check.
    cfg.read_idle_timeout = 30s;
    make();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(message_of(u->check(host)), "网络异常，无法检查更新，请稍后重试");
    // The lower bound shows that the check waited for the limit and was not simply refused at
    // once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(HttpsTest, RedirectsAreFollowedFiveTimesAndOnlyToHttps) {
    // /r/N redirects to /r/N-1; /r/0 answers.
    for (int n = 0; n <= 6; ++n) {
        std::string target = n == 0 ? "" : "/r/" + std::to_string(n - 1);
        if (n == 0)
            serve("/r/0", http_response(200, R"({"code":0})"));
        else
            serve("/r/" + std::to_string(n), http_response(302, "moved", "Location: " + target + "\r\n"));
    }
    // The release path itself is the first redirect. Through /r/4 the hops are release to 4, 4 to
    // 3, 3 to 2, 2 to 1 and 1 to 0, which makes five and is allowed; /r/5 needs a sixth and fails.
    auto check_via = [&](const std::string& location) {
        serve(release_path, http_response(302, "", "Location: " + location + "\r\n"));
        make();
        return u->check(host);
    };
    // The answer of /r/0 carries no release, so "not-available" proves that the end of the chain
    // was reached.
    EXPECT_EQ(json(check_via("/r/4")),
              R"({"state":"not-available","currentVersion":"0.1.1","message":"暂无已发布版本"})");
    EXPECT_EQ(message_of(check_via("/r/5")), "网络异常，无法检查更新，请稍后重试");
    EXPECT_EQ(message_of(check_via("http://127.0.0.1:" + std::to_string(server->port()) + "/r/0")),
              "网络异常，无法检查更新，请稍后重试");
}

// A redirect to plain HTTP is refused before anything is sent there, even
// when the plain host would answer.
TEST_F(HttpsTest, RedirectToPlainHttpIsNeverFollowed) {
    const std::string pkg = "package";
    // Gives valid answers for both paths, so a client that did follow the redirect would succeed
    // and the expectations below would fail.
    TlsServer plain(
        [&](const SeenRequest& r, Connection& c) {
            c.write(r.target == release_path ? http_response(200, R"({"code":0})") : http_response(200, pkg));
        },
        Transport::Plain);
    serve(release_path, http_response(302, "", "Location: " + plain.url(release_path) + "\r\n"));
    make();
    EXPECT_EQ(message_of(u->check(host)), "网络异常，无法检查更新，请稍后重试");

    serve(package_path, http_response(302, "", "Location: " + plain.url(package_path) + "\r\n"));
    // offer() puts a real release in place of the redirect on the release path, so the check
    // passes and just the package is redirected.
    offer(pkg);
    EXPECT_EQ(message_of(u->download(host)), "网络异常，无法下载更新，请稍后重试");
    EXPECT_FALSE(fs::exists(final_file()));
    EXPECT_TRUE(plain.requests().empty());
}

TEST_F(HttpsTest, DownloadFailureTexts) {
    const std::string pkg = "package";
    struct Row {
        std::string name;
        std::function<void(Connection&)> serve;
        std::string message;
        // Whether the .part file stays: it does when the body breaks off while being read, and it
        // does not after a refused response or a failed digest.
        bool partial_left;
    } rows[] = {
        {"404", [](Connection& c) { c.write(http_response(404, "")); }, "下载更新失败（HTTP 404）", false},
        {"invalid length",
         [](Connection& c) { c.write("HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\npackage"); },
         "网络异常，无法下载更新，请稍后重试", false},
        {"announced too large",
         [](Connection& c) { c.write("HTTP/1.1 200 OK\r\nContent-Length: 838860801\r\n\r\npackage"); },
         "更新包过大，请从官网下载", false},
        {"stall after the headers",
         [](Connection& c) {
             c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npack");
             c.stall(5s);
         },
         "下载更新中断，请稍后重试", true},
        {"chunked body cut off before its last chunk",
         [](Connection& c) { c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\npack\r\n"); },
         "下载更新中断，请稍后重试", true},
        {"largest announced length, short body",
         [](Connection& c) { c.write("HTTP/1.1 200 OK\r\nContent-Length: 838860800\r\n\r\nabcde"); },
         "更新包校验失败，请重新下载", false},
    };
    for (auto& r : rows) {
        route(package_path, r.serve);
        // Builds a new updater and checks again for every row, so each download starts with a
        // pending release and no state from the row before.
        offer(pkg);
        size_t before = host->event_count();
        EXPECT_EQ(message_of(u->download(host)), r.message) << r.name;
        EXPECT_EQ(fs::exists(partial_file()), r.partial_left) << r.name;
        EXPECT_FALSE(fs::exists(final_file())) << r.name;
        // The transport hands this short body on as Ok, so it is the digest that fails. The error
        // is the last event and the final progress the one before it, hence size() - 2. It must
        // still read 5 of 838860800 bytes and not be rounded up to a finished 100 percent.
        if (r.name == "largest announced length, short body") {
            auto events = host->payloads();
            auto last = Json::parse(events.at(events.size() - 2));
            EXPECT_EQ(last["transferred"], 5) << r.name;
            EXPECT_EQ(last["total"], 838860800) << r.name;
            EXPECT_LT(last["percent"].get<double>(), 100.0) << r.name;
        }
        EXPECT_GT(host->event_count(), before);
        // A leftover would spoil the next row's partial_left check. Removing a file that does not
        // exist is no error.
        fs::remove(partial_file());
    }
}

TEST_F(HttpsTest, BodiesOfUnknownOrOddLength) {
    // Chunked: the total becomes what arrived.
    const std::string pkg = random_bytes(100000);
    serve(package_path, chunked_response(pkg));
    offer(pkg);
    EXPECT_EQ(state_name(u->download(host)), "downloaded");
    auto last = downloading_events().back();
    EXPECT_EQ(last["transferred"], pkg.size());
    EXPECT_EQ(last["total"], pkg.size());
    EXPECT_EQ(last["percent"], 100.0);

    // An empty chunked body still leaves a file to verify.
    fs::remove(final_file());
    serve(package_path, chunked_response(""));
    offer("");
    EXPECT_EQ(state_name(u->download(host)), "downloaded");
    last = downloading_events().back();
    EXPECT_EQ(last["transferred"], 0);
    EXPECT_EQ(last["total"], 0);
    // 0 of 0 bytes has no ratio, so percent stays at 0.0 although the download succeeded;
    // completion shows in the state, not in the percentage.
    EXPECT_EQ(last["percent"], 0.0);
    EXPECT_EQ(fs::file_size(final_file()), 0u);

    // "+5" is a length of 5.
    fs::remove(final_file());
    serve(package_path, "HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\nabcde");
    offer("abcde");
    EXPECT_EQ(state_name(u->download(host)), "downloaded");
    EXPECT_EQ(downloading_events().back()["total"], 5);
}

TEST_F(HttpsTest, PackageLimitHoldsForBodiesOfUnknownLength) {
    // Has to be set before offer(), which builds the updater from cfg.
    cfg.package_limit = 1000;
    // Without a Content-Length nothing can be refused at the headers, so the limit of 1000 has to
    // act while the 2000 bytes arrive. Unlike after an interrupted body, the partial file is gone
    // afterwards.
    serve(package_path, chunked_response(std::string(2000, 'x'), 500));
    offer(std::string(2000, 'x'));
    EXPECT_EQ(message_of(u->download(host)), "更新包过大，请从官网下载");
    EXPECT_FALSE(fs::exists(partial_file()));
    EXPECT_FALSE(fs::exists(final_file()));
}

TEST_F(HttpsTest, StopEndsAStalledDownload) {
    // Both this limit and the 30 second stall are far longer than the 5 seconds allowed below,
    // which leaves stop() as what ends the download in time.
    cfg.read_idle_timeout = 60s;
    route(package_path, [](Connection& c) {
        c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npack");
        c.stall(30s);
    });
    offer("package");
    auto download = std::async(std::launch::async, [&] { return u->download(host); });
    // Waits up to 5 seconds (500 times 10 ms) for the .part file as a sign that the response has
    // begun; the further 200 ms let the transfer settle into the stall.
    for (int i = 0; i < 500 && !fs::exists(partial_file()); ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(200ms);
    auto start = std::chrono::steady_clock::now();
    // Called from this thread while the download blocks in the other one; the transport sees the
    // request in its progress callback, as no more data comes.
    u->stop();
    EXPECT_EQ(download.wait_for(5s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    download.get();
    EXPECT_EQ(state_name(u->peek_status()), "downloading");  // nothing stored after stop
}

}  // namespace
}  // namespace quorvane_desktop_lib::updater
