#pragma once
// A small HTTP client over a real loopback connection for the server tests:
// sends exact bytes and reads answers with a deadline, so a server fault
// fails a test instead of hanging it.

#include <chrono>
#include <optional>
#include <string>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace quorvane_core::server::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

struct Answer {
    unsigned status = 0;
    std::string content_type;
    std::string connection;
    std::string body;
    std::size_t header_count = 0;
};

class Client {
public:
    explicit Client(uint16_t port, const char* address = "127.0.0.1") : stream_(ioc_) {
        stream_.expires_after(std::chrono::seconds(10));
        stream_.async_connect(net::ip::tcp::endpoint(net::ip::make_address(address), port),
                              [this](beast::error_code ec) { connect_error_ = ec; });
        run();
    }

    bool connected() const { return !connect_error_; }
    beast::error_code connect_error() const { return connect_error_; }

    bool send(const std::string& bytes) {
        beast::error_code err;
        stream_.expires_after(std::chrono::seconds(20));
        net::async_write(stream_, net::buffer(bytes), [&](beast::error_code ec, std::size_t) { err = ec; });
        run();
        return !err;
    }

    // The next answer, interim ones included; none when the connection ended.
    std::optional<Answer> read() {
        http::response_parser<http::string_body> p;
        p.body_limit(64 << 20);
        beast::error_code err;
        stream_.expires_after(std::chrono::seconds(20));
        http::async_read(stream_, buffer_, p, [&](beast::error_code ec, std::size_t) { err = ec; });
        run();
        if (err) return std::nullopt;
        Answer a;
        auto& m = p.get();
        a.status = m.result_int();
        a.content_type = std::string(m[http::field::content_type]);
        a.connection = std::string(m[http::field::connection]);
        a.body = m.body();
        for (auto it = m.begin(); it != m.end(); ++it) ++a.header_count;
        return a;
    }

    // True when the server ended the connection (EOF or reset) within `within`.
    bool closed_by_server(std::chrono::milliseconds within = std::chrono::seconds(10)) {
        char c;
        beast::error_code err;
        stream_.expires_after(within);
        stream_.async_read_some(net::buffer(&c, 1), [&](beast::error_code ec, std::size_t) { err = ec; });
        run();
        return err && err != beast::error::timeout;
    }

private:
    void run() {
        ioc_.restart();
        ioc_.run();
    }

    net::io_context ioc_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    beast::error_code connect_error_;
};

// One request on a fresh connection, as the command-line tool sends it.
inline std::optional<Answer> request(uint16_t port, const std::string& bytes) {
    Client c(port);
    if (!c.connected() || !c.send(bytes)) return std::nullopt;
    return c.read();
}

}  // namespace quorvane_core::server::testing
