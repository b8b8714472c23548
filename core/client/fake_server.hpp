/*
 * Listens on a port the kernel picks and serves connections one after another on a single
 * background thread. For each one it reads the whole request, records it, calls the handler and
 * sends back the bytes the handler returned, then closes. The test's thread shares the recorded
 * requests with the server under a mutex and ends the loop through an atomic flag. Handlers run on
 * the server's thread, so state they share with the test needs its own synchronization.
 */
#pragma once
// A scripted HTTP server on 127.0.0.1 for tests of the control client and of
// the programs built on it. Each connection carries one request; the handler
// returns the raw answer bytes. Header-only so any test target can use it.

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvane_core::client::fake {

struct Request {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;

    // The name must be given in lower case, as stored. The first match wins, and a missing header
    // reads the same as an empty one; has_header tells them apart.
    std::string header(std::string_view name) const {
        for (const auto& [k, v] : headers)
            if (k == name) return v;
        return {};
    }
    bool has_header(std::string_view name) const {
        for (const auto& [k, v] : headers)
            if (k == name) return true;
        return false;
    }
};

// A complete answer with a JSON body.
inline std::string answer(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json; charset=utf-8\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}
// The argument is pasted in as it is, so it must already be JSON text, such as [] or a quoted
// string.
inline std::string ok(const std::string& data_json) { return answer(200, "{\"ok\":true,\"data\":" + data_json + "}"); }
// The text is not escaped: a quote or backslash in it would have to come already escaped for the
// body to stay valid JSON.
inline std::string failure(int status, const std::string& text) {
    return answer(status, "{\"ok\":false,\"error\":\"" + text + "\"}");
}

// The handler's answer "" keeps the connection open without answering until
// the server stops (a desktop that hangs).
class FakeServer {
public:
    using Handler = std::function<std::string(const Request&)>;

    // The port is left 0 in the address, so the kernel chooses a free one and getsockname reads it
    // back. The thread starts last, once the socket listens and the port is known; a client may
    // connect as soon as the constructor returns.
    explicit FakeServer(Handler handler) : handler_(std::move(handler)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 64);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { loop(); });
    }
    // The thread is joined before the listening socket is closed, because the loop still polls and
    // accepts on it. A request in progress is finished first.
    ~FakeServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    uint16_t port() const { return port_; }
    std::vector<Request> requests() const {
        std::lock_guard lock(mu_);
        return requests_;
    }

private:
    void loop() {
        std::vector<int> held;  // connections left unanswered on purpose
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The short wait lets the loop notice the stop flag within about 20 ms when no client
            // connects.
            if (::poll(&p, 1, 20) <= 0) continue;
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            Request req;
            if (!read_request(c, req)) {
                ::close(c);
                continue;
            }
            {
                // Recorded before the handler runs, so a test that has its answer already finds
                // the request in requests().
                std::lock_guard lock(mu_);
                requests_.push_back(req);
            }
            std::string out = handler_(req);
            if (out.empty()) {
                held.push_back(c);
                continue;
            }
            for (std::size_t sent = 0; sent < out.size();) {
                // MSG_NOSIGNAL turns a client that hung up early into a failed send instead of a
                // SIGPIPE that would end the test process.
                ssize_t n = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::shutdown(c, SHUT_WR);
            ::close(c);
        }
        for (int c : held) ::close(c);
    }

    // Collects bytes until the head and the body length it announces are there. False means the
    // client closed, failed or sent nothing for two seconds; the caller then drops the connection
    // unrecorded.
    bool read_request(int c, Request& req) {
        std::string data;
        char buf[4096];
        std::size_t head_end = std::string::npos;
        std::size_t want = 0;
        for (;;) {
            if (head_end == std::string::npos) {
                head_end = data.find("\r\n\r\n");
                if (head_end != std::string::npos) {
                    parse_head(data.substr(0, head_end), req);
                    std::string len = req.header("content-length");
                    // The total size to wait for: with the blank line found at 50 and a
                    // Content-Length of 5, 50 + 4 + 5 = 59 bytes. Without the header the body is
                    // empty.
                    want = head_end + 4 + (len.empty() ? 0 : std::stoul(len));
                }
            }
            if (head_end != std::string::npos && data.size() >= want) break;
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) return false;
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) return false;
            data.append(buf, static_cast<std::size_t>(n));
        }
        req.body = data.substr(head_end + 4, want - head_end - 4);
        return true;
    }

    static void parse_head(const std::string& head, Request& req) {
        std::size_t line_end = head.find("\r\n");
        std::string first = head.substr(0, line_end);
        // The target lies between the first and last space: in "POST /v1/x HTTP/1.1" these are at
        // 4 and 10, which gives the five characters "/v1/x".
        std::size_t a = first.find(' '), b = first.rfind(' ');
        req.method = first.substr(0, a);
        req.target = first.substr(a + 1, b - a - 1);
        std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
        while (pos < head.size()) {
            std::size_t e = head.find("\r\n", pos);
            // The head is passed without its closing blank line, so the last header has no line
            // end of its own.
            if (e == std::string::npos) e = head.size();
            std::string line = head.substr(pos, e - pos);
            std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                std::string value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                req.headers.emplace_back(std::move(name), std::move(value));
            }
            pos = e + 2;
        }
    }

    Handler handler_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Guards requests_, which the server's thread appends to while a test may be copying it.
    mutable std::mutex mu_;
    std::vector<Request> requests_;
};

}  // namespace quorvane_core::client::fake
