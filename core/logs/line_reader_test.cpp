#include "logs/line_reader.hpp"
#include "logs/log_buffer.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace quorvane_core::logs {
namespace {

// Feeds `bytes` through a real pipe (from a writer thread, so large inputs
// cannot fill the pipe) and collects every line.
std::vector<std::string> lines_of(const std::string& bytes, std::size_t chunk = 64 * 1024) {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    std::thread writer([&] {
        std::size_t off = 0;
        while (off < bytes.size()) {
            ssize_t n = ::write(fds[1], bytes.data() + off, std::min<std::size_t>(bytes.size() - off, 3000));
            if (n <= 0) break;
            off += static_cast<std::size_t>(n);
        }
        ::close(fds[1]);
    });
    LineReader r(fds[0], chunk);
    std::vector<std::string> out;
    for (;;) {
        LineBatch batch;
        auto more = r.read_some(batch);
        EXPECT_TRUE(more);
        if (!more) break;
        for (const auto& l : batch.lines()) out.push_back(l);
        if (!*more) break;
    }
    writer.join();
    ::close(fds[0]);
    return out;
}

using Lines = std::vector<std::string>;

TEST(LineReader, SplitsAndCleansLines) {
    struct Case {
        std::string in;
        Lines want;
    } cases[] = {
        {"", {}},
        {"\n", {""}},
        {"x\r\n", {"x"}},
        {"a\nb", {"a", "b"}},
        {"a\r\r\n", {"a\r"}},
        {"\n\nz\n", {"", "", "z"}},
        // Bytes pass as written; the buffer decodes them.
        {"\xE2\x82\n", {"\xE2\x82"}},
    };
    for (const auto& c : cases) EXPECT_EQ(lines_of(c.in), c.want) << c.in;
}

// What reaches the log: the reader's line after the buffer's cleaning.
TEST(LineReader, InvalidUtf8IsDecodedLossilyOnTheWayToTheLog) {
    struct Case {
        std::string in;
        Lines want;
    } cases[] = {
        // One U+FFFD per maximal invalid subpart.
        {"\xE2\x82\n", {"\xEF\xBF\xBD"}},
        {"\xED\xA0\x80\n", {"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}},
        {"\xC0\xAF\n", {"\xEF\xBF\xBD\xEF\xBF\xBD"}},
        {"ok\xF0\x9F\x98\x80\n", {"ok\xF0\x9F\x98\x80"}},
    };
    for (const auto& c : cases) {
        Lines got = lines_of(c.in);
        for (auto& l : got) l = clean_text(l, {});
        EXPECT_EQ(got, c.want) << c.in;
    }
}

TEST(LineReader, CapsLinesAt8192Bytes) {
    std::string exact(8192, 'a');
    std::string big(10000, 'b');
    // The cut comes before the CR strip: 8192 bytes then CR LF is a cut line.
    std::string cr = std::string(8192, 'c') + "\r";
    // A character split by the cut becomes U+FFFD before the ellipsis.
    std::string split = std::string(8191, 'd') + "字";
    for (std::size_t chunk : {std::size_t{64 * 1024}, std::size_t{100}, std::size_t{8192}}) {
        auto got = lines_of(exact + "\n" + big + "\n" + cr + "\n" + split + "\nend", chunk);
        ASSERT_EQ(got.size(), 5u);
        EXPECT_EQ(got[0], exact);
        EXPECT_EQ(got[1], std::string(8192, 'b') + "…");
        EXPECT_EQ(got[2], std::string(8192, 'c') + "…");
        ASSERT_EQ(got[3].size(), 8192u + std::string("…").size());
        EXPECT_EQ(clean_text(got[3].substr(8185), {}), "dddddd\xEF\xBF\xBD…");
        EXPECT_EQ(got[4], "end");
    }
}

// A cut inside an escape sequence: the escapes go from the kept bytes, the
// mark stays, and no ESC reaches the log.
TEST(LineReader, CutLineKeepsItsMarkAndNoEscape) {
    std::string long_title = "L4 \x1b]0;" + std::string(100000, 'T') + "\a" + "visible after long osc";
    std::string codes = "L5 ";
    for (int i = 0; i < 1200; ++i) codes += "\x1b[1m\x1b[0m";
    std::string dcs = "L6 \x1bP" + std::string(9000, 'q') + "\x1b\\after";
    // The cut right behind an ESC.
    std::string lone = "L7 ";
    for (int i = 0; i < 2047; ++i) lone += "\x1b[0m";
    lone += "\x1b[0m more";
    struct Case {
        std::string in, want;
    } cases[] = {
        {long_title, "L4 …"},
        {codes + "TAIL", "L5 …"},
        {dcs, "L6 …"},
        {lone, "L7 …"},
    };
    for (const auto& c : cases) {
        for (std::size_t chunk : {std::size_t{64 * 1024}, std::size_t{1000}}) {
            Lines got = lines_of(c.in + "\nnext\n", chunk);
            ASSERT_EQ(got.size(), 2u) << c.in.substr(0, 3);
            EXPECT_EQ(clean_text(got[0], {}), c.want) << c.in.substr(0, 3);
            EXPECT_EQ(got[1], "next");
        }
    }
}

TEST(LineReader, ReadErrorIsReturned) {
    LineReader r(-1);
    LineBatch batch;
    auto l = r.read_some(batch);
    ASSERT_FALSE(l);
    EXPECT_EQ(l.error().os_error, EBADF);
}

}  // namespace
}  // namespace quorvane_core::logs
