/*
 * Listens on a loopback port and serves scripted HTTP answers from one background thread. A
 * connection is read until its request is complete, the request is recorded, and the handler's
 * returned bytes are sent back unchanged. A connection whose request never completes is closed
 * without a record. The record is shared between that thread and the test, so a mutex guards it;
 * the handler runs outside that lock. TestHttpServer builds on FakeServer with a handler that
 * steps through its statuses.
 */
#pragma once
// Test support: the one loopback HTTP server of the tests. FakeServer runs a
// script (the control client's tests and the programs built on it); the
// TestHttpServer below answers a list of statuses (the readiness probe). Each
// connection carries one request. Header-only so any test target can use it.

#include <algorithm>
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

namespace quorvane_core::testing {

namespace fake {

struct Request {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;

    // Compares exactly, so pass the name in lower case: "content-length", not "Content-Length".
    // The first of repeated headers wins. An absent header gives an empty string; has_header tells
    // that apart from an empty value.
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
// The argument must be finished JSON, since it is pasted in unquoted: ok("1") has the body
// {"ok":true,"data":1} and a Content-Length of 20.
inline std::string ok(const std::string& data_json) { return answer(200, "{\"ok\":true,\"data\":" + data_json + "}"); }
inline std::string failure(int status, const std::string& text) {
    // The text is not escaped, so it must already be valid inside a JSON string.
    return answer(status, "{\"ok\":false,\"error\":\"" + text + "\"}");
}

// The handler's answer "" keeps the connection open without answering until
// the server stops (a desktop that hangs).
class FakeServer {
public:
    using Handler = std::function<std::string(const Request&)>;

    // The socket listens before the thread starts, so a client may connect as soon as the
    // constructor returns. The thread is started in the body because loop() also uses members
    // declared after thread_.
    explicit FakeServer(Handler handler) : handler_(std::move(handler)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed port asks the kernel for any free one; getsockname then tells which it chose.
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
    ~FakeServer() {
        // An idle loop() sees this within its 20 ms poll. The socket is closed only after the
        // join, because the thread polls it until then.
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    // The thread holds this object's address, so it must not be copied or moved.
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
            if (::poll(&p, 1, 20) <= 0) continue;
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            Request req;
            if (!read_request(c, req)) {
                ::close(c);
                continue;
            }
            {
                // Recorded before the handler runs, so a client that has its answer can rely on
                // finding the request in requests().
                std::lock_guard lock(mu_);
                requests_.push_back(req);
            }
            std::string out = handler_(req);
            if (out.empty()) {
                held.push_back(c);
                continue;
            }
            for (std::size_t sent = 0; sent < out.size();) {
                // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client
                // that has hung up into an error instead of a SIGPIPE that would end the test
                // program.
                ssize_t n = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::shutdown(c, SHUT_WR);
            ::close(c);
        }
        for (int c : held) ::close(c);
    }

    // Collects bytes until the head and the announced body are there. Returns false when the
    // client closes early or sends nothing for 2 seconds; that wait starts anew with each read.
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
                    // Total bytes needed: the head, its 4-byte end mark and the body. With the
                    // mark at 35 and Content-Length 2, want is 41. Without the header the body is
                    // taken as empty.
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
        // The target lies between the first and the last space: in "GET /a HTTP/1.1" they are at 3
        // and 6, which gives the 2 characters "/a".
        std::size_t a = first.find(' '), b = first.rfind(' ');
        req.method = first.substr(0, a);
        req.target = first.substr(a + 1, b - a - 1);
        std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
        while (pos < head.size()) {
            std::size_t e = head.find("\r\n", pos);
            if (e == std::string::npos) e = head.size();
            std::string line = head.substr(pos, e - pos);
            std::size_t colon = line.find(':');
            // A line without a colon is skipped.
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
    mutable std::mutex mu_;
    std::vector<Request> requests_;
};

}  // namespace fake

// Answers each request with the next status of its list (the last one
// repeats), or, with an empty list, never answers.
class TestHttpServer {
public:
    // The server's thread may call next() as soon as server_ is built, so the members next() uses
    // have to be declared before it.
    explicit TestHttpServer(std::vector<int> statuses)
        : statuses_(std::move(statuses)), server_([this](const fake::Request&) { return next(); }) {}

    int port() const { return server_.port(); }
    std::string url(const std::string& path = "/health") const {
        return "http://127.0.0.1:" + std::to_string(port()) + path;
    }
    // Counts complete requests, including those left unanswered.
    int requests() const { return static_cast<int>(server_.requests().size()); }

private:
    // Called on the server's one thread only.
    std::string next() {
        if (statuses_.empty()) return {};
        // With {503, 200} the answers are 503, 200, 200 and so on; the index stops at the last
        // entry while next_ keeps counting.
        int status = statuses_[std::min<std::size_t>(next_++, statuses_.size() - 1)];
        // A 204 answer carries no body, so it cannot share the "ok" ending below.
        if (status == 204) return "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
        std::string resp = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: 2\r\n";
        if (status >= 300 && status < 400) resp += "Location: /health\r\n";
        return resp + "Connection: close\r\n\r\nok";
    }

    std::vector<int> statuses_;
    std::size_t next_ = 0;
    fake::FakeServer server_;  // last: its thread stops before the list goes
};

}  // namespace quorvane_core::testing
