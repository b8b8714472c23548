#pragma once
// The control client's one HTTP exchange: a single request to the loopback
// server on a fresh connection, never retried, and its status and body. The
// transport lives here alone, so replacing it touches nothing else.

#include <optional>
#include <string>

#include "client/client.hpp"
#include "error/error.hpp"

namespace quorvane_core::client {

enum class Method { Get, Post };
// Bounded requests wait up to Limits::bounded, slow ones up to Limits::slow.
enum class Pace { Bounded, Slow };

struct HttpRequest {
    Method method = Method::Get;
    std::string url;  // "http://127.0.0.1:PORT/v1/..."
    std::string token;
    // POST only: sent as "application/json"; none sends an empty body
    // without a content type.
    std::optional<std::string> body;
    Pace pace = Pace::Bounded;
};

struct HttpAnswer {
    long status = 0;
    std::string body;  // at most 64 MiB
};

// A 401 is answered as such whatever became of its body. Failures are Invalid
// with the caller's sentence: not_running_text when no server answered,
// timed_out_text when it was connected but the answer did not come in time,
// else "读取响应失败: …".
Result<HttpAnswer> exchange(const HttpRequest& request, const Limits& limits);

}  // namespace quorvane_core::client
