#pragma once
// A file descriptor closed once, on every path out of its scope, unless it
// was handed on with release().

#include <unistd.h>

namespace quorvane_core::platform {

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

}  // namespace quorvane_core::platform
