#include "process/reader.hpp"

#include <chrono>
#include <thread>
#include <vector>

#include "logs/line_reader.hpp"
#include "platform/fd.hpp"
#include "process/thread.hpp"

namespace quorvane_core::process {

namespace {

constexpr std::size_t small_read_bytes = 4096;
constexpr std::chrono::microseconds gather_pause{1000};

}  // namespace

bool spawn_reader(platform::Fd fd, std::string stream, LinesCallback on_lines) {
    std::string name = "quorvane-" + stream;
    return start_detached(std::move(name), [fd = std::move(fd), stream = std::move(stream),
                                            on_lines = std::move(on_lines)] {
        logs::LineReader reader(fd.fd);
        logs::LineBatch batch;
        for (;;) {
            batch.clear();
            auto more = reader.read_some(batch);
            if (batch.count > 0) on_lines(stream, batch.lines());
            if (!more || !*more) break;
            // A child that writes line by line would otherwise cost a read, a
            // batch and a log-file write per line. After a small read a short
            // pause lets its lines gather in the pipe; lines reach the log at
            // most a millisecond later.
            if (reader.last_read() < small_read_bytes) std::this_thread::sleep_for(gather_pause);
        }
    });
}

}  // namespace quorvane_core::process
