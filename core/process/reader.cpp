#include "process/reader.hpp"

#include <memory>
#include <unistd.h>
#include <vector>

#include "logs/line_reader.hpp"
#include "process/thread.hpp"

namespace quorvane_core::process {

namespace {

struct OwnedFd {
    explicit OwnedFd(int f) : fd(f) {}
    ~OwnedFd() {
        if (fd >= 0) ::close(fd);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int fd;
};

}  // namespace

bool spawn_reader(int fd, std::string stream, LinesCallback on_lines) {
    auto owned = std::make_shared<OwnedFd>(fd);
    std::string name = "quorvane-" + stream;
    return start_detached(std::move(name), [owned, stream = std::move(stream), on_lines = std::move(on_lines)] {
        logs::LineReader reader(owned->fd);
        std::vector<std::string> lines;
        for (;;) {
            lines.clear();
            auto more = reader.read_some(lines);
            if (!lines.empty()) on_lines(stream, lines);
            if (!more || !*more) break;
        }
    });
}

}  // namespace quorvane_core::process
