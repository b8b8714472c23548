/*
 * Builds the text of an error from its kind: some kinds pass the message through, some put a
 * prefix before it, and system errors take the C library's wording.
 */
#include "error/error.hpp"

#include <cstring>

namespace quorvane_core::error {

std::string os_error_text(int errnum) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* s = strerror_r(errnum, buf, sizeof buf);
    return s ? std::string(s) : std::string("Unknown error");
}

std::string Error::display() const {
    switch (kind) {
        case ErrorKind::Invalid:
        case ErrorKind::Conflict:
            return message;
        case ErrorKind::NotFound:
            return "未找到项目";
        case ErrorKind::Io:
            // Zero means no system code, so the message is used; ENOENT gives "No such file or
            // directory (os error 2)".
            if (os_error != 0) return os_error_text(os_error) + " (os error " + std::to_string(os_error) + ")";
            return message;
        case ErrorKind::Db:
            return "数据库错误: " + message;
        case ErrorKind::Json:
            return "数据格式错误: " + message;
    }
    return message;
}

}  // namespace quorvane_core::error
