#include "server/transport.hpp"

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "server/protocol.hpp"

namespace quorvane_core::server {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

// Deadlines of our own, so a stalled client cannot hold its connection for
// long. They bound the connection only: the control thread never waits on it.
constexpr auto body_deadline = 10s;
constexpr auto write_deadline = 10s;
// A new connection must send its first request within this; the CLI and the
// MCP mode send theirs at once.
constexpr auto first_request_deadline = 10s;
// Idle keep-alive connections are closed after this long without a request.
constexpr auto idle_deadline = 120s;
// Connections held at once. A few serve the CLI and MCP; past this many, a
// connection left silent makes room for each new one, so connections opened
// and never used cannot use up the process's descriptors nor shut out the
// callers that do send. Silent: nothing sent for silent_grace (a caller
// sends its request as soon as it is connected), or no whole request within
// partial_grace. Past the ceiling, new callers wait in the listen queue.
constexpr std::size_t max_connections = 64;
constexpr std::size_t connection_ceiling = 256;
constexpr auto silent_grace = 100ms;
constexpr auto partial_grace = 1s;
// After an answer that ends the connection, unread request bytes are drained
// for at most this long / this much before closing.
constexpr auto linger_deadline = 2s;
constexpr std::size_t linger_limit = 4 << 20;
std::string_view sv(beast::string_view s) { return {s.data(), s.size()}; }

using Parser = http::request_parser<http::buffer_body>;

void prepare(Parser& p) {
    // Our own cut applies while reading the body; Beast's default limit would
    // refuse a long body already at its header.
    p.body_limit(std::numeric_limits<std::uint64_t>::max());
}

std::vector<std::string_view> authorization_of(const Parser& p) {
    std::vector<std::string_view> out;
    for (const auto& f : p.get())
        if (beast::iequals(f.name_string(), "authorization")) out.push_back(sv(f.value()));
    return out;
}

bool admitted(const Admit& admit, const Parser& p) {
    try {
        return admit && admit(authorization_of(p));
    } catch (...) {
        return false;
    }
}

// The body is read into a fixed piece at a time.
void aim_at(Parser& p, std::array<char, body_piece>& piece) {
    auto& b = p.get().body();
    b.data = piece.data();
    b.size = piece.size();
    b.more = true;
}

enum class Piece { More, Complete, Cut };

// After one read into the piece: keeps what arrived and tells how to go on.
Piece take_piece(const Parser& p, const std::array<char, body_piece>& piece, beast::error_code ec,
                 std::string& bytes) {
    bytes.append(piece.data(), piece.size() - p.get().body().size);
    if (ec == http::error::need_buffer) ec = {};  // only means the piece is full
    if (ec) return Piece::Cut;
    if (p.is_done()) return Piece::Complete;
    if (bytes.size() >= body_cut) return Piece::Cut;
    return Piece::More;
}

// Bytes in memory as a stream, for parse_request.
class MemoryStream {
public:
    explicit MemoryStream(std::string_view bytes) : rest_(bytes) {}
    template <class Buffers>
    std::size_t read_some(const Buffers& buffers, beast::error_code& ec) {
        ec = {};
        if (rest_.empty()) {
            ec = net::error::eof;
            return 0;
        }
        std::size_t n = net::buffer_copy(buffers, net::buffer(rest_.data(), rest_.size()));
        rest_.remove_prefix(n);
        return n;
    }
    template <class Buffers>
    std::size_t read_some(const Buffers& buffers) {
        beast::error_code ec;
        std::size_t n = read_some(buffers, ec);
        if (ec) throw beast::system_error(ec);
        return n;
    }

private:
    std::string_view rest_;
};

class Listener;
class Connection;

// The connections of one listener: how many live, and those waiting for a
// request, longest waiting first. The count is shared with each connection,
// which may end on another thread; the list is the I/O thread's.
struct Held {
    std::shared_ptr<std::atomic<std::size_t>> live = std::make_shared<std::atomic<std::size_t>>(0);
    std::list<Connection*> waiting;
};

class Connection final : public Exchange, public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, Listener& owner, Held& held)
        : stream_(std::move(socket)), owner_(owner), held_(held), live_(held.live) {
        live_->fetch_add(1);
    }
    ~Connection() override {
        stop_waiting();
        live_->fetch_sub(1);
    }

    void read_header();
    // Something of a request has arrived and waits to be read.
    bool has_bytes() {
        beast::error_code ec;
        return buffer_.size() > 0 || stream_.socket().available(ec) > 0;
    }
    std::chrono::steady_clock::time_point waiting_since() const { return waiting_since_; }
    // Closes a connection that waits for a request, to make room (I/O thread).
    void evict() {
        stop_waiting();
        beast::error_code ec;
        stream_.socket().close(ec);
    }

    std::string_view method() const override { return sv(parser_->get().method_string()); }
    std::string_view target() const override { return sv(parser_->get().target()); }
    std::vector<std::string_view> authorization() const override { return authorization_of(*parser_); }
    bool keep_alive() const override { return parser_->get().keep_alive(); }
    Body take_body() override { return Body{std::exchange(body_bytes_, {}), body_complete_}; }
    void respond(unsigned status, std::string body, bool close) override;

private:
    void start_body();
    void read_piece();
    void finish_body(bool complete);
    void start_write(unsigned status, std::string body, bool close);
    void linger();
    void drain();

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;  // lives as long as the connection: it holds pipelined bytes
    std::optional<Parser> parser_;
    std::array<char, body_piece> piece_{};
    // Filled on the I/O thread before the request is queued, taken by the
    // control thread after; the queue's lock orders the two.
    std::string body_bytes_;
    bool body_complete_ = false;
    std::size_t drained_ = 0;
    bool served_ = false;  // a request came: later waits are keep-alive waits
    std::chrono::steady_clock::time_point waiting_since_;
    Listener& owner_;
    Held& held_;
    std::shared_ptr<std::atomic<std::size_t>> live_;
    std::optional<std::list<Connection*>::iterator> waiting_at_;

    void stop_waiting() {
        if (!waiting_at_) return;
        held_.waiting.erase(*waiting_at_);
        waiting_at_.reset();
    }
};

class Listener final : public HttpServer {
public:
    Listener() : acceptor_(ioc_), retry_(ioc_), work_(net::make_work_guard(ioc_)) {}

    ~Listener() override {
        ioc_.stop();
        if (io_thread_.joinable()) io_thread_.join();
        std::lock_guard lock(mu_);
        queue_.clear();
        // The rest (acceptor, then connections still held by handlers) goes
        // with the members, the io_context last.
    }

    Status bind() {
        // Made with SOCK_CLOEXEC so that no child spawned meanwhile inherits it.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return fail(Error::invalid("无法监听本地端口: " + error::os_error_text(errno)));
        beast::error_code ec;
        acceptor_.assign(tcp::v4(), fd, ec);
        if (ec) {
            ::close(fd);
            return fail(Error::invalid("无法监听本地端口: " + ec.message()));
        }
        acceptor_.bind(tcp::endpoint(net::ip::address_v4::loopback(), 0), ec);
        if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
        if (!ec) acceptor_.non_blocking(true, ec);
        if (ec) return fail(Error::invalid("无法监听本地端口: " + ec.message()));
        auto ep = acceptor_.local_endpoint(ec);
        if (ec || !ep.address().is_v4()) return fail(Error::invalid("本地服务地址无效"));
        port_ = ep.port();
        return {};
    }

    uint16_t port() const override { return port_; }

    Status start(Admit admit) override {
        admit_ = std::move(admit);
        accept_next();
        try {
            io_thread_ = std::thread([this] { run_io(); });
            pthread_setname_np(io_thread_.native_handle(), "quorvane-ipc-io");
        } catch (const std::system_error& e) {
            return fail(Error::invalid(std::string("无法启动本地控制服务: ") + e.code().message()));
        }
        return {};
    }

    std::shared_ptr<Exchange> next(std::chrono::milliseconds wait) override {
        std::unique_lock lock(mu_);
        if (!ready_.wait_for(lock, wait, [this] { return !queue_.empty(); })) return nullptr;
        auto x = std::move(queue_.front());
        queue_.pop_front();
        return x;
    }

    void enqueue(std::shared_ptr<Connection> c) {
        {
            std::lock_guard lock(mu_);
            queue_.push_back(std::move(c));
        }
        ready_.notify_one();
    }

    bool admit(const Parser& head) const { return admitted(admit_, head); }

private:
    void run_io() {
        for (;;) {
            try {
                ioc_.run();
                return;
            } catch (...) {
                // A fault in one connection's handler: that connection is
                // gone with its handler; the others go on being served.
            }
            if (ioc_.stopped()) return;
        }
    }

    void accept_next() {
        acceptor_.async_wait(tcp::acceptor::wait_read, [this](beast::error_code ec) {
            if (ec == net::error::operation_aborted) return;
            if (ec) return accept_later();
            for (;;) {
                // At the cap with nobody to drop, the next callers wait in
                // the listen queue, which costs this process nothing.
                if (held_.live->load() >= max_connections && !make_room() &&
                    held_.live->load() >= connection_ceiling)
                    return accept_later();
                int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0) {
                    int err = errno;
                    if (err == EINTR || err == ECONNABORTED || err == EPROTO) continue;
                    // Out of descriptors or memory: retrying at once would spin.
                    if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) return accept_later();
                    break;
                }
                tcp::socket s(ioc_);
                beast::error_code aec;
                s.assign(tcp::v4(), fd, aec);
                if (aec) {
                    ::close(fd);
                    continue;
                }
                std::make_shared<Connection>(std::move(s), *this, held_)->read_header();
            }
            accept_next();
        });
    }

    // Closes the connection that has waited longest for a request, if it
    // is silent; false when none is. The count drops once the evicted one's
    // aborted read has run, so the live count may stand above the cap for
    // as many connections as wait to be dropped.
    bool make_room() {
        auto now = std::chrono::steady_clock::now();
        // Oldest first: each wait is put at the end when it begins.
        for (Connection* c : held_.waiting) {
            auto waited = now - c->waiting_since();
            if (waited < silent_grace) break;
            if (c->has_bytes() && waited < partial_grace) continue;
            c->evict();
            return true;
        }
        return false;
    }

    void accept_later() {
        retry_.expires_after(100ms);
        retry_.async_wait([this](beast::error_code ec) {
            if (!ec) accept_next();
        });
    }

    Admit admit_;  // set before the I/O thread starts, read only by it
    Held held_;  // before the io_context: connections ended with it still leave this list
    net::io_context ioc_;  // declared before all bound to it, so destroyed after them
    tcp::acceptor acceptor_;
    net::steady_timer retry_;
    net::executor_work_guard<net::io_context::executor_type> work_;
    uint16_t port_ = 0;
    std::thread io_thread_;
    std::mutex mu_;
    std::condition_variable ready_;
    std::deque<std::shared_ptr<Connection>> queue_;
};

void Connection::read_header() {
    parser_.emplace();
    prepare(*parser_);
    stream_.expires_after(served_ ? idle_deadline : first_request_deadline);
    waiting_since_ = std::chrono::steady_clock::now();
    waiting_at_ = held_.waiting.insert(held_.waiting.end(), this);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                self->stop_waiting();
                                if (ec) return;  // closed, malformed, idle or evicted: drop the connection
                                self->served_ = true;
                                self->stream_.expires_never();
                                self->body_bytes_.clear();
                                // A refused caller learns nothing and sends nothing more that we read.
                                if (self->owner_.admit(*self->parser_)) return self->start_body();
                                self->body_complete_ = false;
                                self->owner_.enqueue(self);
                            });
}

void Connection::start_body() {
    if (parser_->is_done()) return finish_body(true);
    stream_.expires_after(body_deadline);
    if (beast::iequals(parser_->get()[http::field::expect], "100-continue")) {
        auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                        parser_->get().version());
        http::async_write(stream_, *cont,
                          [self = shared_from_this(), cont](beast::error_code ec, std::size_t) {
                              if (ec) return self->finish_body(false);
                              self->read_piece();
                          });
        return;
    }
    read_piece();
}

void Connection::read_piece() {
    aim_at(*parser_, piece_);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        switch (take_piece(*self->parser_, self->piece_, ec, self->body_bytes_)) {
            case Piece::More: return self->read_piece();
            case Piece::Complete: return self->finish_body(true);
            case Piece::Cut: return self->finish_body(false);
        }
    });
}

void Connection::finish_body(bool complete) {
    stream_.expires_never();
    body_complete_ = complete;
    owner_.enqueue(shared_from_this());
}

void Connection::respond(unsigned status, std::string body, bool close) {
    net::post(stream_.get_executor(), [self = shared_from_this(), status, body = std::move(body), close]() mutable {
        self->start_write(status, std::move(body), close);
    });
}

void Connection::start_write(unsigned status, std::string body, bool close) {
    auto res = std::make_shared<http::response<http::string_body>>();
    res->result(status);
    res->version(parser_->get().version());
    res->set(http::field::content_type, std::string(content_type));
    res->keep_alive(!close);
    res->body() = std::move(body);
    res->prepare_payload();
    stream_.expires_after(write_deadline);
    http::async_write(stream_, *res, [self = shared_from_this(), res, close](beast::error_code ec, std::size_t) {
        self->stream_.expires_never();
        if (ec) return;  // the client has gone: drop the connection
        if (close) return self->linger();
        self->read_header();
    });
}

void Connection::linger() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return;
    drained_ = 0;
    stream_.expires_after(linger_deadline);
    drain();
}

void Connection::drain() {
    stream_.async_read_some(net::buffer(piece_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
        self->drained_ += n;
        if (ec || self->drained_ > linger_limit) return;  // dropping the last handler closes the socket
        self->drain();
    });
}

}  // namespace

std::optional<ParsedRequest> parse_request(std::string_view bytes, const Admit& admit) {
    MemoryStream in(bytes);
    beast::flat_buffer buffer;
    Parser parser;
    prepare(parser);
    beast::error_code ec;
    http::read_header(in, buffer, parser, ec);
    if (ec) return std::nullopt;
    ParsedRequest out;
    out.method = sv(parser.get().method_string());
    out.target = sv(parser.get().target());
    for (auto v : authorization_of(parser)) out.authorization.emplace_back(v);
    out.keep_alive = parser.get().keep_alive();
    if (!admitted(admit, parser)) return out;
    if (parser.is_done()) {
        out.body.complete = true;
        return out;
    }
    std::array<char, body_piece> piece{};
    for (;;) {
        aim_at(parser, piece);
        http::read(in, buffer, parser, ec);
        Piece next = take_piece(parser, piece, ec, out.body.bytes);
        if (next == Piece::More) continue;
        out.body.complete = next == Piece::Complete;
        return out;
    }
}

Result<std::unique_ptr<HttpServer>> HttpServer::listen_loopback() {
    auto l = std::make_unique<Listener>();
    if (auto ok = l->bind(); !ok) return fail(ok.error());
    return std::unique_ptr<HttpServer>(std::move(l));
}

}  // namespace quorvane_core::server
