#include "mcp.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <istream>
#include <ostream>
#include <streambuf>
#include <system_error>

#include "mcp_call.hpp"
#include "mcp_tools.hpp"
#include "model/product.hpp"

namespace quorvane::mcp {

namespace text = quorvane_core::text;
using quorvane_core::Error;
using quorvane_core::fail;

namespace {

constexpr std::string_view instructions =
    "只管理用户已经在 Quorvane 中添加的项目和分组。桌面应用必须已经打开。先调用 list_projects 或 list_groups，"
    "再用名称或 id 查询状态、启动、停止、重启和读取日志。名称重复时改用 id。分组启动会按成员顺序拉起尚未运行的项目，"
    "某个成员失败不会停掉其他成员。Node 项目的打包、检查、测试用 exec_script，不要用 start_project。"
    "打包命令可以在 exec_script 里传 version，执行前写入版本。exec_script 不改变项目运行状态，"
    "同一项目同时只能执行一个脚本，用 cancel_script 取消。不要操作列表之外的项目。";

constexpr std::string_view latest_protocol = "2025-06-18";
constexpr std::string_view protocols[] = {"2024-11-05", "2025-03-26", "2025-06-18"};

struct TooDeep {};

// Parses one JSON value, refusing nesting deeper than max_depth while parsing
// (before the value exists, so nothing recursive ever sees a deep value).
std::optional<Json> parse_bounded(std::string_view line) {
    auto guard = [](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= max_depth)
            throw TooDeep{};
        return true;
    };
    try {
        return Json::parse(line.begin(), line.end(), guard);
    } catch (const TooDeep&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        // The base class: a number out of range (1E400) is out_of_range, not parse_error.
        return std::nullopt;
    }
}

enum class ReadResult { Line, End };

// Reads one line (LF dropped) into `line`, keeping at most max_line_bytes of
// it; the rest of an overlong line is consumed and `overlong` set. A failing
// input source throws std::system_error (see FdInBuf) and is reported here.
quorvane_core::Result<ReadResult> read_line(std::istream& in, std::string& line, bool& overlong) {
    line.clear();
    overlong = false;
    std::streambuf* sb = in.rdbuf();
    if (!sb || in.bad()) return fail(Error::io_text("无法读取标准输入"));
    bool any = false;
    try {
        for (;;) {
            int c = sb->sbumpc();
            if (c == std::char_traits<char>::eof()) break;
            any = true;
            if (c == '\n') return ReadResult::Line;
            if (line.size() < max_line_bytes)
                line.push_back(static_cast<char>(c));
            else
                overlong = true;
        }
    } catch (const std::system_error& e) {
        return fail(Error::io(e.code()));
    } catch (const std::exception& e) {
        return fail(Error::io_text(e.what()));
    }
    // The last line may end without a line feed; it is still a request.
    return any ? ReadResult::Line : ReadResult::End;
}

Error write_error(bool json_kind) {
    int e = errno;
    if (json_kind) return Error::json(e ? quorvane_core::error::os_error_text(e) : "无法写入标准输出");
    return e ? Error::io(e) : Error::io_text("无法写入标准输出");
}

// Compact reply, line feed, flush: each reply reaches the client before the
// next line is read.
quorvane_core::Status write_reply(std::ostream& out, const Json& reply) {
    std::string body;
    try {
        body = text::dump(reply);
    } catch (const std::exception& e) {
        return fail(Error::json(e.what()));
    }
    errno = 0;
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
    if (!out) return fail(write_error(true));
    out.put('\n');
    out.flush();
    if (!out) return fail(write_error(false));
    return {};
}

// Unbuffered-in-spirit input from a descriptor: a read failure is thrown so it
// is not mistaken for the end of input (iostreams report both as EOF).
class FdInBuf : public std::streambuf {
public:
    explicit FdInBuf(int fd) : fd_(fd) {}

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        for (;;) {
            ssize_t n = ::read(fd_, buf_, sizeof buf_);
            if (n > 0) {
                setg(buf_, buf_, buf_ + n);
                return traits_type::to_int_type(*gptr());
            }
            if (n == 0) return traits_type::eof();
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category());
        }
    }

private:
    int fd_;
    char buf_[65536];
};

// Buffered output to a descriptor; a failed write leaves errno for the caller.
class FdOutBuf : public std::streambuf {
public:
    explicit FdOutBuf(int fd) : fd_(fd) { setp(buf_, buf_ + sizeof buf_); }

protected:
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    bool drain() {
        const char* p = pbase();
        while (p < pptr()) {
            ssize_t n = ::write(fd_, p, static_cast<size_t>(pptr() - p));
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            p += n;
        }
        setp(buf_, buf_ + sizeof buf_);
        return true;
    }

    int fd_;
    char buf_[65536];
};

}  // namespace

Json rpc_ok(const Json& id, Json result) {
    Json r = Json::object();
    r["jsonrpc"] = "2.0";
    r["id"] = id;
    r["result"] = std::move(result);
    return r;
}

Json rpc_error(const Json& id, int32_t code, std::string_view message) {
    Json err = Json::object();
    err["code"] = code;
    err["message"] = message;
    Json r = Json::object();
    r["jsonrpc"] = "2.0";
    r["id"] = id;
    r["error"] = std::move(err);
    return r;
}

Json initialize(const Json& params) {
    std::string_view version = latest_protocol;
    if (params.is_object()) {
        auto it = params.find("protocolVersion");
        if (it != params.end() && it->is_string()) {
            const auto& asked = it->get_ref<const std::string&>();
            for (auto v : protocols)
                if (asked == v) version = v;
        }
    }
    Json tools = Json::object();
    tools["listChanged"] = false;
    Json caps = Json::object();
    caps["tools"] = std::move(tools);
    Json info = Json::object();
    info["name"] = "quorvane";
    info["version"] = quorvane_core::model::product_version;
    Json r = Json::object();
    r["protocolVersion"] = version;
    r["capabilities"] = std::move(caps);
    r["serverInfo"] = std::move(info);
    r["instructions"] = instructions;
    return r;
}

std::optional<Json> handle_line(std::string_view line, Operations& desk) {
    auto trimmed = text::trim(line);
    if (trimmed.empty()) return std::nullopt;

    auto parsed = parse_bounded(trimmed);
    if (!parsed) return rpc_error(nullptr, -32700, "无法解析 JSON");
    const Json& req = *parsed;
    if (!req.is_object()) return rpc_error(nullptr, -32600, "请求必须是对象");

    // A message without id is a notification: never answered, never examined.
    auto id_it = req.find("id");
    if (id_it == req.end()) return std::nullopt;
    if (!id_it->is_number() && !id_it->is_string()) return rpc_error(nullptr, -32600, "id 无效");
    // The id is echoed as parsed: integers and strings come back exact, a
    // float id is rewritten in the library's own form (1e20 as 1e+20).
    const Json& id = *id_it;

    auto rpc = req.find("jsonrpc");
    if (rpc != req.end() && rpc->is_string() && rpc->get_ref<const std::string&>() != "2.0")
        return rpc_error(id, -32600, "jsonrpc 必须是 2.0");

    auto method_it = req.find("method");
    if (method_it == req.end() || !method_it->is_string()) return rpc_error(id, -32600, "缺少 method");
    const auto& method = method_it->get_ref<const std::string&>();

    auto params_it = req.find("params");
    Json params = params_it == req.end() ? Json(nullptr) : *params_it;

    if (method == "initialize") return rpc_ok(id, initialize(params));
    if (method == "ping") return rpc_ok(id, Json::object());
    if (method == "tools/list") {
        Json r = Json::object();
        r["tools"] = tool_defs();
        return rpc_ok(id, std::move(r));
    }
    if (method == "tools/call") {
        auto result = call_tool(desk, params);
        if (result) return rpc_ok(id, std::move(*result));
        const Failure& f = result.error();
        if (f.kind == Failure::Kind::Rpc) return rpc_error(id, f.code, f.message);
        return rpc_ok(id, tool_err(f.message));
    }
    return rpc_error(id, -32601, "方法不存在");
}

Status serve(std::istream& in, std::ostream& out, Operations& desk) {
    std::string line;
    bool overlong = false;
    for (;;) {
        auto r = read_line(in, line, overlong);
        if (!r) return fail(r.error());
        if (*r == ReadResult::End) return {};
        std::optional<Json> reply;
        if (overlong) {
            reply = rpc_error(nullptr, -32700, "无法解析 JSON");
        } else {
            if (!text::is_valid_utf8(line)) return fail(Error::io_text("标准输入包含无效的 UTF-8 文本"));
            reply = handle_line(line, desk);
        }
        if (!reply) continue;
        if (auto w = write_reply(out, *reply); !w) return w;
    }
}

Status serve_stdio() {
    FdInBuf inbuf(STDIN_FILENO);
    FdOutBuf outbuf(STDOUT_FILENO);
    std::istream in(&inbuf);
    std::ostream out(&outbuf);
    LiveDesk desk;
    return serve(in, out, desk);
}

int run_stdio() {
    std::signal(SIGPIPE, SIG_IGN);
    auto r = serve_stdio();
    if (r) return 0;
    std::string msg = r.error().display();
    std::fprintf(stderr, "%s\n", msg.c_str());
    std::fflush(stderr);
    return 1;
}

}  // namespace quorvane::mcp
