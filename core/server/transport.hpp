#pragma once
// The HTTP side of the control server: a loopback listener whose connections
// are read on an I/O thread of their own, and a FIFO of requests whose head is
// complete, in the order the heads completed. The control thread takes them
// one at a time; only after it has authenticated a request does it ask for
// the body, and the next request is taken once the answer has been written.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"

namespace quorvane_core::server {

// One request whose head has been read. The blocking calls are made by the
// control thread; they give up when the server is being stopped.
class Exchange {
public:
    struct Body {
        std::string bytes;
        bool complete = false;  // false: cut at the size limit, a read failure or the deadline
    };

    virtual ~Exchange() = default;
    virtual std::string_view method() const = 0;  // raw token as sent
    virtual std::string_view target() const = 0;  // raw target as sent
    virtual std::vector<std::string_view> authorization() const = 0;  // every Authorization value
    virtual bool keep_alive() const = 0;
    // Reads the body in pieces of 4096 bytes until its end or until 1,000,000
    // bytes or more are held; sends "100 Continue" first when it was asked for.
    virtual Body read_body() = 0;
    // Writes the answer; `close` ends the connection after it (gracefully, so
    // unread request bytes cannot turn into a reset that destroys the answer).
    virtual void respond(unsigned status, const std::string& body, bool close) = 0;
};

class HttpServer {
public:
    // Binds 127.0.0.1 on a port the system chooses. Invalid
    // "无法监听本地端口: {}" or "本地服务地址无效".
    static Result<std::unique_ptr<HttpServer>> listen_loopback(std::shared_ptr<const std::atomic<bool>> stop);
    virtual ~HttpServer() = default;

    virtual uint16_t port() const = 0;
    // Starts the I/O thread. Invalid "无法启动本地控制服务: {}" when it cannot be made.
    virtual Status start() = 0;
    // The next request, or null when none completed within `wait`.
    virtual std::shared_ptr<Exchange> next(std::chrono::milliseconds wait) = 0;
};

}  // namespace quorvane_core::server
