#pragma once
// The HTTP side of the control server: a loopback listener whose connections
// are read on an I/O thread of their own, and a FIFO of complete requests, in
// the order they completed. Each connection is read on its own: a caller that
// stops sending halfway holds only its own connection, never the control
// thread, which takes the queued requests one at a time. The body of a request
// is read only when its head is admitted (the caller proved the token); the
// answer is written in the background, so a caller that stops reading holds
// nobody else either.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"

namespace quorvane_core::server {

// One request taken from the queue by the control thread.
class Exchange {
public:
    struct Body {
        std::string bytes;
        bool complete = false;  // false: cut at the size limit, a read failure, the deadline or not read
    };

    virtual ~Exchange() = default;
    virtual std::string_view method() const = 0;  // raw token as sent
    virtual std::string_view target() const = 0;  // raw target as sent
    virtual std::vector<std::string_view> authorization() const = 0;  // every Authorization value
    virtual bool keep_alive() const = 0;
    // The body, read before the request was queued when its head was
    // admitted: in pieces of 4096 bytes until its end or until 1,000,000 bytes
    // or more were held, after a "100 Continue" when it was asked for. A head
    // that was not admitted has its body unread: empty and not complete.
    virtual Body take_body() = 0;
    // Queues the answer and returns without waiting for the client to take
    // it; `close` ends the connection after it (gracefully, so unread request
    // bytes cannot turn into a reset that destroys the answer).
    virtual void respond(unsigned status, std::string body, bool close) = 0;
};

// Decides, on the I/O thread, from the Authorization values of a head just
// read, whether its body is read at all.
using Admit = std::function<bool(const std::vector<std::string_view>& authorization)>;

// One request read from bytes held in memory by the same parser, with the
// same limits and body reading as a connection's; the body is read when
// `admit` says so. None when the head is malformed, over its limit or
// incomplete. Lets the parsing be checked without sockets.
struct ParsedRequest {
    std::string method;
    std::string target;
    std::vector<std::string> authorization;
    bool keep_alive = false;
    Exchange::Body body;
};
std::optional<ParsedRequest> parse_request(std::string_view bytes, const Admit& admit);

class HttpServer {
public:
    // Binds 127.0.0.1 on a port the system chooses. Invalid
    // "无法监听本地端口: {}" or "本地服务地址无效".
    static Result<std::unique_ptr<HttpServer>> listen_loopback();
    virtual ~HttpServer() = default;

    virtual uint16_t port() const = 0;
    // Starts the I/O thread. Invalid "无法启动本地控制服务: {}" when it cannot be made.
    virtual Status start(Admit admit) = 0;
    // The next request, or null when none completed within `wait`.
    virtual std::shared_ptr<Exchange> next(std::chrono::milliseconds wait) = 0;
};

}  // namespace quorvane_core::server
