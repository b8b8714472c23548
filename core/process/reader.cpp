#include "process/reader.hpp"

#include <chrono>
#include <thread>
#include <vector>

#include "platform/fd.hpp"
#include "process/thread.hpp"

namespace quorvane_core::process {

namespace {

constexpr std::size_t small_read_bytes = 4096;
constexpr std::chrono::microseconds gather_pause{1000};

}  // namespace

bool spawn_reader(platform::Fd fd, std::string stream, ChunkCallback on_chunk) {
    std::string name = "quorvane-" + stream;
    return start_detached(std::move(name), [fd = std::move(fd), stream = std::move(stream),
                                            on_chunk = std::move(on_chunk)] {
        logs::LineReader reader(fd.fd);
        logs::LineChunk chunk;
        for (;;) {
            auto more = reader.read_chunk(chunk);
            if (!chunk.lines.empty()) on_chunk(stream, chunk);
            if (!more || !*more) break;
            // A child that writes line by line would otherwise cost a read, a
            // batch and a log-file write per line. After a small read a short
            // pause lets its lines gather in the pipe; lines reach the log at
            // most a millisecond later.
            if (reader.last_read() < small_read_bytes) std::this_thread::sleep_for(gather_pause);
        }
    });
}

bool spawn_reader(platform::Fd fd, std::string stream, LinesCallback on_lines) {
    logs::LineBatch batch;
    return spawn_reader(std::move(fd), std::move(stream),
                        [batch = std::move(batch), on_lines = std::move(on_lines)](
                            std::string_view s, const logs::LineChunk& chunk) mutable {
                            batch.clear();
                            for (std::string_view l : chunk.lines) batch.next().assign(l);
                            on_lines(s, batch.lines());
                        });
}

}  // namespace quorvane_core::process
