/*
 * Checks DiskLog against real files: when it rotates, what the current and older generations then
 * hold, and how it reports a rotation or a failure. A test takes its path from the fixture, may
 * give the file a size before DiskLog::create looks at it, and may lower the limit afterwards so
 * that short records force a rotation. Records then go through append_record and write_records,
 * mostly one at a time through a helper. The results are read back from disk and compared with the
 * notices and with the size the log keeps in memory.
 */
#include "logs/disk_log.hpp"
#include "testing/temp_tree.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane_core::logs {
namespace {

// One record through the writer's own path; the rotation notice when the
// record had to rotate the file first.
Result<std::optional<std::string>> write_line(DiskLog& log, const model::LogLine& line) {
    // A log marked failed drops the record and still reports success, just as write_records does.
    if (log.failed) return std::optional<std::string>{};
    std::string record;
    append_record(record, line.ts, line.stream, line.text);
    std::size_t end = record.size();
    std::vector<std::string> notices;
    if (auto ok = log.write_records(record, std::span<const std::size_t>(&end, 1), notices); !ok)
        return fail(ok.error());
    // One record can cause at most one rotation, so the front notice is the only one.
    if (notices.empty()) return std::optional<std::string>{};
    return std::optional<std::string>(std::move(notices.front()));
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class DiskLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tree.root();
        file = dir / "p" / "run.log";
    }
    // Must run before DiskLog::create, which takes its starting size from fstat. ftruncate sets
    // the length without writing the bytes. A fatal assertion in here leaves only this helper, not
    // the test that called it.
    void presize(uint64_t n) {
        fs::create_directories(file.parent_path());
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(n)), 0);
        ::close(fd);
    }
    // The time stamp, stream and punctuation take 33 bytes and the LF one more, so a record is its
    // text plus 34 bytes: ten characters give 44.
    static model::LogLine line(std::string text) {
        return {1, "2024-05-01 09:30:12.045", "stdout", "INFO", std::move(text)};
    }
    quorvane_core::testing::TempTree tree;
    fs::path dir, file;
};

TEST_F(DiskLogTest, CreatesFolderAndWritesRecords) {
    auto log = DiskLog::create(file);
    ASSERT_TRUE(log) << log.error().display();
    auto r = write_line(*log, line("a\nb\rc"));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->has_value());
    EXPECT_EQ(slurp(file), "2024-05-01 09:30:12.045 [stdout] a b c\n");
    EXPECT_EQ(log->size(), slurp(file).size());
    int flags = fcntl(::open(file.c_str(), O_RDONLY | O_CLOEXEC), F_GETFD);
    EXPECT_TRUE(flags & FD_CLOEXEC);
}

// Create rotates at size >= limit, so a file of exactly the limit moves away before any record is
// written, and the new file holds just the header.
TEST_F(DiskLogTest, FileAtLimitRotatesOnCreate) {
    presize(disk_log_limit);
    auto log = DiskLog::create(file);
    ASSERT_TRUE(log);
    EXPECT_EQ(fs::file_size(dir / "p" / "run.log.1"), disk_log_limit);
    EXPECT_EQ(slurp(file), "# 较早的日志已写入 run.log.1\n");
    EXPECT_EQ(log->size(), slurp(file).size());
}

TEST_F(DiskLogTest, RotationBoundaryIsStrictlyGreater) {
    presize(disk_log_limit - 8);
    auto log = DiskLog::create(file);
    ASSERT_TRUE(log);
    EXPECT_FALSE(fs::exists(dir / "p" / "run.log.1"));
    // The file is 8 bytes short of the limit, so create left it alone; this 44-byte record would
    // pass the limit and must go to a new file after the header.
    auto r = write_line(*log, line("0123456789"));
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ(**r, "较早的日志已写入 run.log.1");
    EXPECT_EQ(slurp(file),
              "# 较早的日志已写入 run.log.1\n2024-05-01 09:30:12.045 [stdout] 0123456789\n");
}

TEST_F(DiskLogTest, GiantRecordIntoEmptyFileIsWrittenWholeThenNextRotates) {
    auto log = DiskLog::create(file);
    ASSERT_TRUE(log);
    // Lowered only after create, whose own check used the default limit. The first record is 134
    // bytes, yet an empty file never rotates, so it is written whole; the next one finds size 134
    // and rotates.
    log->limit = 64;
    ASSERT_TRUE(write_line(*log, line(std::string(100, 'x'))));
    EXPECT_FALSE(fs::exists(dir / "p" / "run.log.1"));
    auto r = write_line(*log, line("y"));
    ASSERT_TRUE(r && r->has_value());
    EXPECT_GT(fs::file_size(dir / "p" / "run.log.1"), 100u);
}

TEST_F(DiskLogTest, BatchRotatesAtRecordBoundaries) {
    auto log = DiskLog::create(file);
    ASSERT_TRUE(log);
    log->limit = 100;
    std::string data;
    std::vector<std::size_t> ends;
    for (int i = 0; i < 5; ++i) {
        append_record(data, "t", "stdout", std::string(30, static_cast<char>('a' + i)));
        ends.push_back(data.size());
    }
    std::vector<std::string> notices;
    ASSERT_TRUE(log->write_records(data, ends, notices));
    // 42-byte records: two fit in 100; after that the 37-byte header counts
    // too, so each later record begins a file of its own.
    EXPECT_EQ(notices.size(), 3u);
    // Records a and b share the first file (84 bytes). Then c, d and e each rotate, since 37 + 42
    // + 42 = 121 exceeds 100, so the older file ends with d and the current one with e.
    std::string old = slurp(dir / "p" / "run.log.1");
    std::string cur = slurp(file);
    EXPECT_NE(cur.find(std::string(30, 'e')), std::string::npos);
    EXPECT_EQ(cur.find(std::string(30, 'a')), std::string::npos);
    EXPECT_EQ(log->size(), cur.size());
    EXPECT_TRUE(cur.starts_with("# 较早的日志已写入 run.log.1\n"));
    EXPECT_NE(old.find(std::string(30, 'd')), std::string::npos);  // only one older generation
}

// Descriptors of this process that name a deleted file under `folder`.
int deleted_files_held(const fs::path& folder) {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        // The release thread may close a descriptor between the listing and this read; the error
        // code lets such an entry be skipped instead of throwing.
        std::error_code ec;
        std::string target = fs::read_symlink(e.path(), ec).string();
        if (!ec && target.starts_with(folder.string()) && target.ends_with(" (deleted)")) ++n;
    }
    return n;
}

TEST_F(DiskLogTest, BackToBackRotationsKeepBothGenerationsAndFreeTheReplaced) {
    // The replaced generation is freed after the rename, away from the
    // writer; whatever that overlaps with, the current file and the newest
    // older one must hold exactly their records.
    {
        auto log = DiskLog::create(file);
        ASSERT_TRUE(log);
        log->limit = 100;
        for (int i = 0; i < 40; ++i) {
            std::string text(60, static_cast<char>('a' + i % 26));
            auto r = write_line(*log, line(text));
            ASSERT_TRUE(r) << r.error().display();
            // The first record goes into an empty file, so there is no rotation and no older
            // generation to look at yet.
            if (i == 0) continue;
            EXPECT_TRUE(r->has_value());  // every 84-byte record starts a file of its own
            std::string cur = slurp(file);
            std::string old = slurp(dir / "p" / "run.log.1");
            EXPECT_EQ(cur, "# 较早的日志已写入 run.log.1\n2024-05-01 09:30:12.045 [stdout] " + text + "\n");
            std::string before(60, static_cast<char>('a' + (i - 1) % 26));
            EXPECT_NE(old.find(before), std::string::npos) << i;
            // A replaced generation loses its name before the rename, so the folder shows two
            // entries even while its pages are still being freed.
            EXPECT_EQ(std::distance(fs::directory_iterator(dir / "p"), fs::directory_iterator()), 2) << i;
            EXPECT_LE(deleted_files_held(dir / "p"), 1) << i;  // at most the latest, being freed
        }
    }
    // The log's destructor joined the release thread when the scope closed, so the last replaced
    // file must be closed by now.
    EXPECT_EQ(deleted_files_held(dir / "p"), 0);
}

TEST_F(DiskLogTest, FailedRenameLeavesNoOpenFile) {
    presize(disk_log_limit - 4);
    auto log = DiskLog::create(file);
    ASSERT_TRUE(log);
    // The entry inside keeps the folder from being empty, so fs::remove cannot delete it and the
    // rename of a file onto it fails.
    fs::create_directories(dir / "p" / "run.log.1" / "keep");
    auto r = write_line(*log, line("0123456789"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::Io);
    EXPECT_FALSE(log->is_open());
    // The failed rotation left the size unchanged, so even this short record asks for a rotation
    // again and meets the same folder.
    EXPECT_FALSE(write_line(*log, line("x")));
    EXPECT_TRUE(fs::exists(dir / "p" / "run.log.1" / "keep"));
}

// A name that is not valid UTF-8 is replaced by run.log for the older generation, and the notice
// uses a general phrase instead of a file name.
TEST_F(DiskLogTest, NonUtf8NameRotatesToRunLog1) {
    fs::path odd = dir / std::string("r\xff.log");
    auto log = DiskLog::create(odd);
    ASSERT_TRUE(log);
    log->limit = 10;
    ASSERT_TRUE(write_line(*log, line("first")));
    auto r = write_line(*log, line("second"));
    ASSERT_TRUE(r && r->has_value());
    EXPECT_EQ(**r, "较早的日志已写入 上一份日志");
    EXPECT_TRUE(fs::exists(dir / "run.log.1"));
}

}  // namespace
}  // namespace quorvane_core::logs
