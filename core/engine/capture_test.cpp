// A run's output read in chunks of every size, so a read ends at every byte
// of it: inside a line, between CR and LF, inside a secret, inside a UTF-8
// character. Whatever the cut, buffer, file and picked lines are the same.

#include "engine/instance.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

#include "model/rules.hpp"
#include "testing/temp_tree.hpp"

namespace quorvane_core::engine {
namespace {

struct Captured {
    std::vector<std::string> texts, levels, file;
    std::vector<std::string> picked;
};

// `bytes` through a real pipe and a reader of `chunk`-byte reads into a run
// whose secret is "hunter22".
Captured capture(const std::string& bytes, std::size_t chunk) {
    quorvane_core::testing::TempTree tree;
    auto log = logs::DiskLog::create(tree / "run.log");
    EXPECT_TRUE(log);
    auto inst = Instance::fresh(FreshRun{"p", "i", "c", 0, "m", "t", {"hunter22"}}, std::move(*log), nullptr);
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    // Small enough for the pipe: every read then finds `chunk` bytes waiting.
    EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    Captured c;
    logs::LineReader reader(fds[0], chunk);
    logs::LineChunk lines;
    for (;;) {
        auto more = reader.read_chunk(lines);
        EXPECT_TRUE(more);
        auto picked = inst->append_chunk("stdout", lines, model::output_markers, [](std::string_view raw) {
            return model::classify_output(raw) != model::OutputClass::None;
        });
        for (auto& p : picked) c.picked.push_back(p.raw + " => " + p.text);
        if (!more || !*more) break;
    }
    ::close(fds[0]);
    for (const auto& l : inst->query_logs(0, 100, {}, {}).lines) {
        c.texts.push_back(l.text);
        c.levels.push_back(l.level);
    }
    std::ifstream in(tree / "run.log");
    for (std::string line; std::getline(in, line);) {
        auto at = line.find(" [stdout] ");
        c.file.push_back(at == std::string::npos ? "?" + line : line.substr(at + 10));
    }
    return c;
}

TEST(CaptureChunks, EveryReadSizeGivesTheSameLines) {
    std::string wide(4100, 'w');
    struct Case {
        std::string name, in;
        std::vector<std::string> texts, levels;
        std::vector<std::string> picked;
    } cases[] = {
        // Plain ASCII: whole reads are cleared at once, lines across reads one by one.
        {"ascii",
         "token=hunter22 WARN y\nhunter2 stays\none INFO x\r\nStarted App in 2.5 seconds\n" + wide +
             " ERROR z\n\r\nlast hunter22",
         {"token=*** WARN y", "hunter2 stays", "one INFO x", "Started App in 2.5 seconds",
          std::string(4000, 'w') + "…", "", "last ***"},
         {"WARN", "UNKNOWN", "INFO", "UNKNOWN", "UNKNOWN", "UNKNOWN", "UNKNOWN"},
         {"Started App in 2.5 seconds => Started App in 2.5 seconds"}},
        // Multi-byte characters, a stray CR and an invalid byte.
        {"utf8",
         "ünï 字 DEBUG 字\r\nkey hunter22\xE5\xAD\x97 end\nbad \xFF byte\na\rb ERROR c\nBUILD FAILURE hunter22\n",
         {"ünï 字 DEBUG 字", "key ***字 end", "bad \xEF\xBF\xBD byte", "ab ERROR c", "BUILD FAILURE ***"},
         {"DEBUG", "UNKNOWN", "UNKNOWN", "ERROR", "UNKNOWN"},
         {"BUILD FAILURE hunter22 => BUILD FAILURE ***"}},
        // Colour codes, as Maven writes them into a pipe, go before the
        // level and the secret are looked for.
        {"colour",
         "\x1b[1;34mINFO\x1b[m Building demo\n[\x1b[1;31mERROR\x1b[m] x\n\x1b[0m\ntoken=hun\x1b[1mter22\x1b[m WARN y\n",
         {"INFO Building demo", "[ERROR] x", "", "token=*** WARN y"},
         {"INFO", "UNKNOWN", "UNKNOWN", "WARN"},
         {}},
    };
    for (const auto& c : cases) {
        for (std::size_t chunk = 1; chunk <= c.in.size() + 1; chunk += chunk < 200 ? 1 : 97) {
            SCOPED_TRACE(c.name + " read size " + std::to_string(chunk));
            Captured got = capture(c.in, chunk);
            EXPECT_EQ(got.texts, c.texts);
            EXPECT_EQ(got.levels, c.levels);
            EXPECT_EQ(got.file, c.texts);
            EXPECT_EQ(got.picked, c.picked);
            if (HasFailure()) return;
        }
    }
}

// A batch that crosses the file's limit is split at a record's end: the
// older file ends with a whole record, the new one starts with the notice.
TEST(CaptureChunks, RotationSplitsABatchBetweenRecords) {
    quorvane_core::testing::TempTree tree;
    auto log = logs::DiskLog::create(tree / "run.log");
    ASSERT_TRUE(log);
    log->limit = 1000;
    auto inst = Instance::fresh(FreshRun{"p", "i", "c", 0, "m", "t", {}}, std::move(*log), nullptr);
    std::string bytes;
    for (int i = 0; i < 25; ++i) bytes += "line " + std::to_string(i) + " " + std::string(20, 'x') + "\n";
    logs::LineChunk chunk;
    chunk.bytes = bytes;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t nl = bytes.find('\n', at);
        chunk.lines.push_back(std::string_view(bytes).substr(at, nl - at));
        at = nl + 1;
    }
    inst->append_chunk("stdout", chunk);
    auto read = [&](const char* name) {
        std::ifstream in(tree / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::string older = read("run.log.1"), newer = read("run.log");
    EXPECT_LE(older.size(), 1000u);
    EXPECT_TRUE(older.ends_with(std::string(20, 'x') + "\n"));
    EXPECT_TRUE(newer.starts_with("# 较早的日志已写入 run.log.1\n"));
    EXPECT_NE(newer.find("line 24 "), std::string::npos);
    std::size_t records = 0;
    for (const std::string& f : {older, newer})
        for (std::size_t at = f.find(" [stdout] line "); at != std::string::npos; at = f.find(" [stdout] line ", at + 1))
            ++records;
    EXPECT_EQ(records, 25u);  // ~1550 bytes: one rotation, nothing lost
    auto lines = inst->query_logs(0, 100, {}, {}).lines;
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines.back().text, "较早的日志已写入 run.log.1");
}

}  // namespace
}  // namespace quorvane_core::engine
