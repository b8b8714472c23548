#pragma once
// The one failure value of the core library. Every fallible core operation
// returns Result<T>; only display() ever reaches a user.

#include <expected>
#include <string>
#include <system_error>
#include <utility>

namespace quorvane_core::error {

enum class ErrorKind { Invalid, NotFound, Conflict, Io, Db, Json };

struct Error {
    ErrorKind kind = ErrorKind::Invalid;
    // Invalid/Conflict: the sentence shown; Db/Json: the library's own text;
    // Io: the system text when `os_error` is 0 (a non-system I/O failure).
    std::string message;
    int os_error = 0;  // errno of an Io error of the system

    static Error invalid(std::string msg) { return {ErrorKind::Invalid, std::move(msg), 0}; }
    static Error not_found() { return {ErrorKind::NotFound, {}, 0}; }
    static Error conflict(std::string msg) { return {ErrorKind::Conflict, std::move(msg), 0}; }
    static Error io(int errnum) { return {ErrorKind::Io, {}, errnum}; }
    static Error io(const std::error_code& ec) { return {ErrorKind::Io, {}, ec.value()}; }
    static Error io_text(std::string text) { return {ErrorKind::Io, std::move(text), 0}; }
    static Error db(std::string msg) { return {ErrorKind::Db, std::move(msg), 0}; }
    static Error json(std::string msg) { return {ErrorKind::Json, std::move(msg), 0}; }

    // "未找到项目", "数据库错误: …", "数据格式错误: …", "<strerror> (os error N)", or the message.
    std::string display() const;
    bool is(ErrorKind k) const { return kind == k; }
};

// The system's text for an errno (GNU strerror_r), without the "(os error N)".
std::string os_error_text(int errnum);

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

}  // namespace quorvane_core::error

namespace quorvane_core {
using error::Error;
using error::ErrorKind;
using error::Result;
using error::Status;
using error::fail;
}  // namespace quorvane_core
