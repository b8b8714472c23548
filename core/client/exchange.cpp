// The control client's transport: Beast's synchronous HTTP/1.1 writer and
// parser over an Asio TCP socket. Asio's blocking calls have no time limit, so
// the socket is non-blocking and every wait is a poll bounded by what is left
// of the deadline.
#include "client/exchange.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <exception>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "client/client.hpp"

namespace quorvane_core::client {

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

// Answers are small; the cap only stops a runaway peer from eating memory.
constexpr std::uint64_t answer_cap_bytes = 64u << 20;
constexpr std::size_t read_room_bytes = 64u << 10;

Error fixed(std::string_view text) { return Error::invalid(std::string(text)); }

// A stream for Beast's synchronous read and write that gives up at a
// deadline (none: waits as long as it takes).
class BoundedStream {
public:
    BoundedStream(asio::ip::tcp::socket& socket, std::optional<Clock::time_point> deadline)
        : socket_(socket), deadline_(deadline) {}

    bool timed_out() const { return timed_out_; }

    template <class Buffers>
    std::size_t read_some(const Buffers& buffers, error_code& ec) {
        for (;;) {
            std::size_t n = socket_.read_some(buffers, ec);
            if (ec != asio::error::would_block && ec != asio::error::try_again) return n;
            if (!wait(POLLIN, ec)) return 0;
        }
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers, error_code& ec) {
        for (;;) {
            std::size_t n = socket_.write_some(buffers, ec);
            if (ec != asio::error::would_block && ec != asio::error::try_again) return n;
            if (!wait(POLLOUT, ec)) return 0;
        }
    }
    // Beast's stream concepts ask for the throwing forms too; nothing here
    // calls them.
    template <class Buffers>
    std::size_t read_some(const Buffers& buffers) {
        error_code ec;
        std::size_t n = read_some(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return n;
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers) {
        error_code ec;
        std::size_t n = write_some(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return n;
    }

    // Waits until the socket is ready for `events`; false with ec set on the
    // deadline or a poll failure.
    bool wait(short events, error_code& ec) {
        for (;;) {
            int ms = -1;
            if (deadline_) {
                auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now()).count();
                if (left <= 0) {
                    timed_out_ = true;
                    ec = asio::error::timed_out;
                    return false;
                }
                ms = static_cast<int>(std::min<long long>(left, INT_MAX));
            }
            pollfd p{socket_.native_handle(), events, 0};
            int r = ::poll(&p, 1, ms);
            if (r > 0) {
                ec = {};
                return true;
            }
            if (r < 0 && errno != EINTR) {
                ec = error_code(errno, boost::system::system_category());
                return false;
            }
        }
    }

private:
    asio::ip::tcp::socket& socket_;
    std::optional<Clock::time_point> deadline_;
    bool timed_out_ = false;
};

// "http://A.B.C.D:PORT/…" → endpoint. Only literals: the tool never resolves
// a name for a loopback call.
std::optional<asio::ip::tcp::endpoint> endpoint_of(std::string_view url) {
    constexpr std::string_view scheme = "http://";
    if (!url.starts_with(scheme)) return std::nullopt;
    url.remove_prefix(scheme.size());
    std::string_view base = url.substr(0, url.find('/'));
    std::size_t colon = base.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    error_code ec;
    auto address = asio::ip::make_address_v4(std::string(base.substr(0, colon)), ec);
    if (ec) return std::nullopt;
    std::string_view digits = base.substr(colon + 1);
    uint16_t port = 0;
    auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (err != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return asio::ip::tcp::endpoint(address, port);
}

// A non-blocking connect bounded by `deadline`. The descriptor is close-on-exec:
// the MCP server runs beside other programs and must not leak it to them.
bool connect_by(asio::ip::tcp::socket& socket, const asio::ip::tcp::endpoint& to, Clock::time_point deadline) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    error_code ec;
    socket.assign(asio::ip::tcp::v4(), fd, ec);
    if (ec) {
        ::close(fd);
        return false;
    }
    socket.non_blocking(true, ec);
    if (ec) return false;
    if (::connect(fd, to.data(), static_cast<socklen_t>(to.size())) == 0) return true;
    if (errno != EINPROGRESS && errno != EINTR) return false;
    BoundedStream waiting(socket, deadline);
    if (!waiting.wait(POLLOUT, ec)) return false;
    int so_error = 0;
    socklen_t len = sizeof so_error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0) return false;
    return so_error == 0;
}

Result<HttpAnswer> exchange_unguarded(const HttpRequest& out, const Limits& limits) {
    auto to = endpoint_of(out.url);
    if (!to) return fail(fixed(not_running_text));
    std::string_view rest = std::string_view(out.url).substr(std::string_view("http://").size());
    std::string_view authority = rest.substr(0, rest.find('/'));
    std::string_view target = rest.substr(authority.size());

    const Clock::time_point start = Clock::now();
    std::optional<Clock::time_point> deadline;
    std::optional<std::chrono::milliseconds> overall = limits.bounded;
    if (out.pace == Pace::Slow) overall = limits.slow;
    if (overall) deadline = start + *overall;
    Clock::time_point connect_deadline = start + limits.connect;
    if (deadline) connect_deadline = std::min(connect_deadline, *deadline);

    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    if (!connect_by(socket, *to, connect_deadline)) return fail(fixed(not_running_text));

    http::request<http::string_body> req(out.method == Method::Post ? http::verb::post : http::verb::get,
                                         std::string(target.empty() ? "/" : target), 11);
    req.set(http::field::host, std::string(authority));
    req.set(http::field::authorization, "Bearer " + out.token);
    req.keep_alive(false);  // one request per connection: let the server close at once
    if (out.body && out.method == Method::Post) {
        req.set(http::field::content_type, "application/json");
        req.body() = *out.body;
    }
    req.prepare_payload();  // a bodiless POST carries "Content-Length: 0"; a GET nothing

    BoundedStream stream(socket, deadline);
    error_code ec;
    http::write(stream, req, ec);
    // Nothing answered yet: the same as a desktop that is gone, unless the
    // limit ran out on a connected server that may still be working.
    if (ec) return fail(fixed(stream.timed_out() ? timed_out_text : not_running_text));

    // Beast reads no more than the buffer's free room at a time (512 bytes
    // in a new one): room for a whole list saves about a hundred reads.
    boost::beast::flat_buffer buffer;
    buffer.reserve(read_room_bytes);
    http::response_parser<http::string_body> parser;
    parser.body_limit(answer_cap_bytes);
    auto unreadable = [](const error_code& why) {
        return Error::invalid("读取响应失败: " +
                              (why == http::error::body_limit ? std::string("answer larger than 64 MiB") : why.message()));
    };
    http::read_header(stream, buffer, parser, ec);
    // A 401 is answered as such before anything about the body, its length included.
    bool status_read = !ec || ec == http::error::body_limit;
    if (status_read && parser.get().result_int() == 401) return HttpAnswer{401, {}};
    // A length over the cap: an answer, but not one to read.
    if (ec == http::error::body_limit) return fail(unreadable(ec));
    if (ec) return fail(fixed(stream.timed_out() ? timed_out_text : not_running_text));
    http::read(stream, buffer, parser, ec);
    if (ec) return fail(stream.timed_out() ? fixed(timed_out_text) : unreadable(ec));
    return HttpAnswer{static_cast<long>(parser.get().result_int()), std::move(parser.get().body())};
}

}  // namespace

Result<HttpAnswer> exchange(const HttpRequest& request, const Limits& limits) {
    try {
        return exchange_unguarded(request, limits);
    } catch (const std::exception& e) {  // allocation failures and the like
        return fail(Error::invalid(std::string("读取响应失败: ") + e.what()));
    }
}

}  // namespace quorvane_core::client
