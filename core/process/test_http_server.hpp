/*
 * Serves canned HTTP answers over a loopback socket so a test can check how a client copes with
 * each status. The constructor binds and listens before it starts the one serving thread, so a
 * client can connect as soon as the object exists. That thread takes connections one at a time,
 * and only the request count and the stop flag cross between threads, both as atomics.
 */
#pragma once
// Test support: a tiny HTTP server on 127.0.0.1 that answers each request with
// the next status of its list (the last one repeats), or never answers.

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quorvane_core::process::testing {

class TestHttpServer {
public:
    // An empty list: accept connections and never answer.
    explicit TestHttpServer(std::vector<int> statuses) : statuses_(std::move(statuses)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        // The bind asked for port 0, so the kernel picked a free one; reading the address back is
        // how the port becomes known.
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~TestHttpServer() {
        // The order matters: the thread uses held_ and fd_ until it is joined, so they are closed
        // only afterwards.
        stop_ = true;
        thread_.join();
        for (int c : held_) ::close(c);
        ::close(fd_);
    }
    int port() const { return port_; }
    std::string url(const std::string& path = "/health") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int requests() const { return requests_.load(); }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 20 ms timeout lets an idle loop notice stop_.
            if (::poll(&p, 1, 20) <= 0) continue;
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            ++requests_;
            if (statuses_.empty()) {
                held_.push_back(c);  // never read, never answered
                continue;
            }
            char buf[4096];
            std::string req;
            while (req.find("\r\n\r\n") == std::string::npos) {
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 1000) <= 0) break;
                ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0) break;
                req.append(buf, static_cast<std::size_t>(n));
            }
            // With {500, 200} the indexes run 0, 1, 1, 1, so the third request gets 200 again.
            int status = statuses_[std::min<std::size_t>(next_++, statuses_.size() - 1)];
            std::string resp = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: 2\r\n";
            if (status >= 300 && status < 400) resp += "Location: /health\r\n";
            resp += "Connection: close\r\n\r\nok";
            if (status == 204) resp = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
            (void)!::write(c, resp.data(), resp.size());
            ::close(c);
        }
    }

    std::vector<int> statuses_;
    std::size_t next_ = 0;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::vector<int> held_;
    std::thread thread_;
};

}  // namespace quorvane_core::process::testing
