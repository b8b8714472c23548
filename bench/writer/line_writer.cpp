// A child for the capture benchmark that writes lines as fast as the pipe
// takes them: `qv-line-writer COUNT block|line [STAMP]`. Each line is 100
// bytes; "block" writes 64 KiB at a time, "line" makes one write per line.
// With STAMP the writer first records its start (CLOCK_MONOTONIC, in
// nanoseconds) in that file and its last line begins "LAST " instead of
// "INFO ", so a watcher of any manager's log file sees both ends of the run.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <time.h>
#include <unistd.h>

namespace {

bool write_all(const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(1, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: qv-line-writer COUNT block|line [STAMP]\n");
        return 2;
    }
    long count = std::atol(argv[1]);
    bool per_line = std::strcmp(argv[2], "line") == 0;
    const char* stamp = argc == 4 ? argv[3] : nullptr;
    if (stamp) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        FILE* f = std::fopen(stamp, "w");
        if (!f) return 1;
        std::fprintf(f, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        if (std::fclose(f) != 0) return 1;
    }
    // One block of numbered lines, made once: formatting every line would
    // make the writer, not the capture, the slower side.
    constexpr long block_lines = 655;  // about 64 KiB
    std::string block;
    char line[128];
    for (long i = 0; i < block_lines; ++i) {
        int n = std::snprintf(line, sizeof line, "INFO %05ld %088d\n", i, 0);  // 100 bytes
        block.append(line, static_cast<size_t>(n));
    }
    constexpr size_t line_bytes = 100;
    for (long done = 0; done < count;) {
        long n = std::min(block_lines, count - done);
        // The last block: mark its last line (the block is not needed again).
        if (stamp && done + n == count) std::memcpy(block.data() + (n - 1) * line_bytes, "LAST ", 5);
        if (per_line) {
            for (long i = 0; i < n; ++i)
                if (!write_all(block.data() + i * line_bytes, line_bytes)) return 1;
        } else if (!write_all(block.data(), static_cast<size_t>(n) * line_bytes)) {
            return 1;
        }
        done += n;
    }
    return 0;
}
