#pragma once
// An HTTPS server on 127.0.0.1 for the transport tests: a certificate made
// for this run (trusted through the updater's CA-file setting, so certificate
// checking stays on), one thread per connection, and a handler that writes
// raw response bytes so malformed answers can be served byte for byte. The
// same server speaks plain HTTP where a redirect target must be one.

#include <utility>  // before Asio: its awaitable.hpp uses std::exchange

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "testing/temp_tree.hpp"
#include "platform/spawn.hpp"

namespace quorvane_desktop_lib::updater::testing {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

// A self-signed certificate for IP 127.0.0.1, made once per test program.
struct TestCertificate {
    quorvane_core::testing::TempTree dir;
    std::filesystem::path cert = dir / "cert.pem";
    std::filesystem::path key = dir / "key.pem";
    bool ok = false;

    TestCertificate() {
        quorvane_core::platform::SpawnOptions o;
        o.program = "openssl";
        o.args = {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                  "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                  "-keyout", key.string(), "-out", cert.string()};
        auto r = quorvane_core::platform::run_capture(o);
        ok = r && r->status.code == 0;
    }
    static TestCertificate& get() {
        static TestCertificate c;
        return c;
    }
};

struct SeenRequest {
    std::string target;
    std::string user_agent;
    std::string accept_encoding;
};

class TlsServer;

// One accepted connection, handed to the handler after the request was read.
class Connection {
public:
    Connection(TlsServer& server, ssl::stream<tcp::socket>* tls, tcp::socket& sock)
        : server_(server), tls_(tls), sock_(sock) {}
    // Writes bytes as they are; false once the peer has gone.
    bool write(std::string_view bytes) {
        boost::system::error_code ec;
        if (tls_)
            asio::write(*tls_, asio::buffer(bytes.data(), bytes.size()), ec);
        else
            asio::write(sock_, asio::buffer(bytes.data(), bytes.size()), ec);
        return !ec;
    }
    // Holds the connection open for up to `d`, ending early when the server stops.
    void stall(std::chrono::milliseconds d);
    // Ends the TCP connection without a TLS close.
    void drop() {
        boost::system::error_code ec;
        sock_.close(ec);
    }

private:
    TlsServer& server_;
    ssl::stream<tcp::socket>* tls_;
    tcp::socket& sock_;
};

using Handler = std::function<void(const SeenRequest&, Connection&)>;

// "HTTP/1.1 <status>\r\n<headers>Content-Length: n\r\n\r\n<body>".
inline std::string http_response(int status, std::string_view body, std::string headers = {}) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           std::string(body);
}
// A chunked body in pieces of `piece` bytes.
inline std::string chunked_response(std::string_view body, size_t piece = 4096) {
    std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    for (size_t i = 0; i < body.size(); i += piece) {
        std::string_view part = body.substr(i, piece);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        out += size;
        out += part;
        out += "\r\n";
    }
    return out + "0\r\n\r\n";
}

// Plain HTTP instead of TLS: the target of a redirect that must not be followed.
enum class Transport { Tls, Plain };

class TlsServer {
public:
    explicit TlsServer(Handler handler, Transport transport = Transport::Tls)
        : handler_(std::move(handler)), plain_(transport == Transport::Plain), ctx_(ssl::context::tls_server) {
        auto& cert = TestCertificate::get();
        ctx_.use_certificate_chain_file(cert.cert.string());
        ctx_.use_private_key_file(cert.key.string(), ssl::context::pem);
        acceptor_.open(tcp::v4());
        acceptor_.set_option(tcp::acceptor::reuse_address(true));
        acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        accept_thread_ = std::thread([this] { accept_loop(); });
    }
    ~TlsServer() {
        {
            std::lock_guard lk(mu_);
            stopping_ = true;
        }
        cv_.notify_all();
        // Wakes the blocking accept.
        boost::system::error_code ec;
        tcp::socket poke(io_);
        poke.connect({asio::ip::make_address("127.0.0.1"), port_}, ec);
        accept_thread_.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard lk(mu_);
            threads.swap(threads_);
        }
        for (auto& t : threads) t.join();
    }

    uint16_t port() const { return port_; }
    std::string url(std::string_view path = "") const {
        return std::string(plain_ ? "http" : "https") + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    std::vector<SeenRequest> requests() {
        std::lock_guard lk(mu_);
        return seen_;
    }
    int connections() const { return connections_.load(); }

private:
    friend class Connection;

    void accept_loop() {
        for (;;) {
            tcp::socket sock(io_);
            boost::system::error_code ec;
            acceptor_.accept(sock, ec);
            std::lock_guard lk(mu_);
            if (stopping_) return;
            if (ec) continue;
            ++connections_;
            threads_.emplace_back([this, s = std::move(sock)]() mutable { serve(std::move(s)); });
        }
    }

    void serve(tcp::socket sock) {
        try {
            boost::system::error_code ec;
            if (plain_) {
                handle(sock, nullptr, sock);
                sock.shutdown(tcp::socket::shutdown_both, ec);
                return;
            }
            ssl::stream<tcp::socket> stream(std::move(sock), ctx_);
            stream.handshake(ssl::stream_base::server, ec);
            if (ec) return;
            handle(stream, &stream, stream.next_layer());
            stream.shutdown(ec);
        } catch (...) {
        }
    }

    template <class Stream>
    void handle(Stream& stream, ssl::stream<tcp::socket>* tls, tcp::socket& sock) {
        boost::system::error_code ec;
        boost::beast::flat_buffer buf;
        http::request<http::string_body> req;
        http::read(stream, buf, req, ec);
        if (ec) return;
        SeenRequest seen{std::string(req.target()), std::string(req[http::field::user_agent]),
                         req.find(http::field::accept_encoding) == req.end()
                             ? std::string()
                             : std::string(req[http::field::accept_encoding])};
        {
            std::lock_guard lk(mu_);
            seen_.push_back(seen);
        }
        Connection conn(*this, tls, sock);
        handler_(seen, conn);
    }

    Handler handler_;
    bool plain_ = false;
    asio::io_context io_;
    ssl::context ctx_;
    tcp::acceptor acceptor_{io_};
    uint16_t port_ = 0;
    std::thread accept_thread_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    std::vector<SeenRequest> seen_;
    std::atomic<int> connections_{0};
};

inline void Connection::stall(std::chrono::milliseconds d) {
    std::unique_lock lk(server_.mu_);
    server_.cv_.wait_for(lk, d, [&] { return server_.stopping_; });
}

// A loopback port that nothing listens on.
inline uint16_t closed_port() {
    asio::io_context io;
    tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
    uint16_t p = a.local_endpoint().port();
    a.close();
    return p;
}

}  // namespace quorvane_desktop_lib::updater::testing
