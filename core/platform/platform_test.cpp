/*
 * Exercises the file helpers on real files in a temporary tree, and the file manager calls with
 * real child processes. For those, a shell script placed first on PATH stands in for the opener
 * and writes its arguments to a file beside itself, which the test reads back. The functions that
 * only work on strings are checked outside the fixture, mostly with tables of inputs and wanted
 * results.
 */
#include "platform/platform.hpp"
#include "testing/temp_tree.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qp = quorvane_core::platform;
namespace fs = std::filesystem;

namespace {

class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tree.root();
    }

    // The mode is set by chmod after the write, so the umask cannot alter it. Writing to an
    // existing name replaces its content.
    fs::path write(const fs::path& rel, const std::string& content, mode_t mode = 0644) {
        fs::path p = dir / rel;
        fs::create_directories(p.parent_path());
        // The unnamed stream closes at the end of this statement, so the content is complete
        // before a test reads it, and no open writer keeps a script from being executed.
        std::ofstream(p) << content;
        ::chmod(p.c_str(), mode);
        return p;
    }
    static std::string slurp(const fs::path& p) {
        std::ifstream f(p);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    quorvane_core::testing::TempTree tree;
    fs::path dir;
};

// Puts a folder first on this process's PATH for one test and restores it.
class PathGuard {
public:
    explicit PathGuard(const fs::path& first) {
        const char* p = std::getenv("PATH");
        // An unset PATH is remembered apart from an empty one, because the destructor must then
        // remove the variable rather than set it to an empty string.
        had_ = p != nullptr;
        if (p) old_ = p;
        ::setenv("PATH", (first.string() + ":" + old_).c_str(), 1);
    }
    ~PathGuard() {
        if (had_) ::setenv("PATH", old_.c_str(), 1);
        else ::unsetenv("PATH");
    }

private:
    bool had_ = false;
    std::string old_;
};

// A stand-in file manager that records its arguments and exits with the
// status found beside it.
const char* fake_file_manager =
    "#!/bin/sh\nd=$(dirname \"$0\")\nprintf '%s\\n' \"$@\" > \"$d/args\"\n"
    "[ -t 0 ] && echo tty >> \"$d/args\"\nexit $(cat \"$d/code\" 2>/dev/null || echo 0)\n";

}  // namespace

TEST_F(PlatformTest, FileManagerPreChecks) {
    fs::path file = write("logs/run.log", "x");
    struct Case { std::string name; quorvane_core::Status (*op)(const fs::path&); fs::path arg; std::string message; };
    const Case cases[] = {
        {"reveal folder", qp::reveal_file, dir / "logs", "日志文件还不存在"},
        {"reveal missing", qp::reveal_file, dir / "nope.log", "日志文件还不存在"},
        {"open file", qp::open_directory, file, "项目目录不存在"},
        {"open missing", qp::open_directory, dir / "nope", "项目目录不存在"},
    };
    for (const auto& c : cases) {
        auto r = c.op(c.arg);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().kind, quorvane_core::ErrorKind::Invalid);
        EXPECT_EQ(r.error().display(), c.message) << c.name;
    }
}

TEST_F(PlatformTest, FileManagerIsRunWithAnArgumentVector) {
    fs::path bin = dir / "bin";
    write("bin/xdg-open", fake_file_manager, 0755);
    // A shell would split this name at its blanks and run a second command after the semicolon;
    // passed as one argv entry, it must arrive as a single line.
    fs::path project = dir / "my project; rm -rf x";
    fs::create_directories(project);
    fs::path log = write("logs/a b.log", "x");
    // spawn looks up the bare name xdg-open in this process's PATH, so the guard has to live until
    // the last call or an installed opener could run.
    PathGuard guard(bin);

    ASSERT_TRUE(qp::open_directory(project));
    // The exact match also rules out the extra "tty" line, which the script appends when its stdin
    // is a terminal.
    EXPECT_EQ(slurp(bin / "args"), project.string() + "\n");
    ASSERT_TRUE(qp::reveal_file(log));
    EXPECT_EQ(slurp(bin / "args"), (dir / "logs").string() + "\n");

    // From here the script exits with 4 instead of its default 0: it still starts, so each
    // operation must report its own failure message.
    write("bin/code", "4");
    auto r = qp::open_directory(project);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "无法在文件管理器中打开项目目录");
    r = qp::reveal_file(log);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "无法在文件管理器中显示日志文件");
}

TEST_F(PlatformTest, RunFileManagerOutcomes) {
    // wait_child assigns no exit code to a death by signal; this case checks that it still counts
    // as a failure.
    fs::path killed = write("killed.sh", "#!/bin/sh\nkill -KILL $$\n", 0755);
    struct Case { std::vector<std::string> argv; std::string message; };
    // An empty message marks a wanted success. The empty argv gives the same text as the missing
    // program because run_file_manager reports ENOENT for it without spawning.
    const Case cases[] = {
        {{"/bin/true"}, ""},
        {{"/bin/sh", "-c", "exit 1"}, "失败"},
        {{killed.string()}, "失败"},
        {{(dir / "missing").string(), "x"}, "无法打开文件管理器: No such file or directory (os error 2)"},
        {{}, "无法打开文件管理器: No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        auto r = qp::run_file_manager(c.argv, "失败");
        if (c.message.empty()) {
            EXPECT_TRUE(r);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().display(), c.message);
        }
    }
}

TEST_F(PlatformTest, JavaInHome) {
    write("jdk/bin/java", "", 0755);
    // A folder named java exists under that path but fails the S_ISREG check.
    fs::create_directories(dir / "dirjdk/bin/java");
    fs::create_directories(dir / "linked/bin");
    // stat follows the link to a regular file, so it is accepted, and the result keeps the link's
    // own path.
    fs::create_symlink(dir / "jdk/bin/java", dir / "linked/bin/java");
    EXPECT_EQ(qp::java_in_home(dir / "jdk"), dir / "jdk/bin/java");
    EXPECT_EQ(qp::java_in_home(dir / "linked"), dir / "linked/bin/java");
    EXPECT_EQ(qp::java_in_home(dir / "dirjdk"), std::nullopt);
    EXPECT_EQ(qp::java_in_home(dir / "none"), std::nullopt);
}

TEST(LooksLikeJava, Table) {
    struct Case { std::string path; bool want; };
    // In "/x/java//./" the slash, the "." and the two slashes before it are dropped in turn, which
    // leaves "java". "/x/java/.." stops at "..", which is not taken as a name, so the whole path
    // is compared and does not match. The same happens with the invalid UTF-8 name.
    const Case cases[] = {
        {"/usr/bin/java", true},   {"java", true},          {"/opt/jdk/bin/JAVA", true},
        {"C/Java.EXE", true},      {"/x/java/", true},      {"/x/java/.", true},
        {"/x/java//./", true},     {"/x/javaw", false},     {"/x/java8", false},
        {"/x/java.sh", false},     {"/x/java/..", false},   {"/", false},
        {"", false},               {"/x/jav\xff", false},   {"/x/ja va", false},
    };
    for (const auto& c : cases) EXPECT_EQ(qp::looks_like_java(c.path), c.want) << c.path;
}

TEST_F(PlatformTest, OpenPrivateNarrowsAndTruncates) {
    // Starts with wider permissions and some content, so that both the narrowing and the
    // truncation can be seen.
    fs::path p = write("server.json", "old secret content", 0644);
    auto fd = qp::open_private(p);
    ASSERT_TRUE(fd) << fd.error().display();
    struct stat st {};
    ASSERT_EQ(::fstat(*fd, &st), 0);
    // The mask drops the file type bits, which st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_TRUE(::fcntl(*fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(::write(*fd, "{}", 2), 2);
    ::close(*fd);
    EXPECT_EQ(slurp(p), "{}");

    // fchmod runs for a new file too, so the umask cannot leave it with less than 0600.
    auto fresh = qp::open_private(dir / "new.json");
    ASSERT_TRUE(fresh);
    ASSERT_EQ(::fstat(*fresh, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ::close(*fresh);

    auto missing = qp::open_private(dir / "no/such/dir/f");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "No such file or directory (os error 2)");

    // A planted link is refused rather than followed to its target.
    fs::path target = write("target", "keep", 0644);
    fs::create_symlink(target, dir / "link.json");
    auto linked = qp::open_private(dir / "link.json");
    ASSERT_FALSE(linked);
    // O_NOFOLLOW makes open fail with ELOOP on a link as last component, before O_TRUNC could
    // empty the target.
    EXPECT_EQ(linked.error().os_error, ELOOP);
    EXPECT_EQ(slurp(target), "keep");
}

TEST_F(PlatformTest, EnsureLaunchable) {
    fs::path no_x = write("a.sh", "", 0644);
    fs::path owner_x = write("b.sh", "", 0744);
    // Only others may execute this one: 0601 & 0111 is 0001, not zero, so it passes although its
    // owner has no execute bit.
    fs::path other_x = write("c.sh", "", 0601);
    EXPECT_TRUE(qp::ensure_launchable(owner_x));
    EXPECT_TRUE(qp::ensure_launchable(other_x));  // only the bits count
    auto r = qp::ensure_launchable(no_x);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), no_x.string() + " 没有可执行权限");
    // stat fails before the mode is looked at, hence an Io error rather than the message about
    // permissions.
    r = qp::ensure_launchable(dir / "missing");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, quorvane_core::ErrorKind::Io);
    EXPECT_EQ(r.error().display(), "No such file or directory (os error 2)");
}

TEST(ScriptCandidates, NameItself) {
    EXPECT_EQ(qp::script_candidates("mvnw"), std::vector<std::string>{"mvnw"});
    EXPECT_EQ(qp::script_candidates(""), std::vector<std::string>{""});
}

TEST(PrependBinToPath, Table) {
    struct Case { std::string folder, current, want; };
    // Nothing is split or deduplicated: "/a", the joining colon and "::" give "/a:::", and a
    // folder already listed appears twice. The byte 0xFF becomes U+FFFD because the joined string
    // goes through utf8_lossy.
    const Case cases[] = {
        {"/jdk/bin", "", "/jdk/bin"},
        {"/jdk/bin", "/usr/bin:/bin", "/jdk/bin:/usr/bin:/bin"},
        {"/a", "::", "/a:::"},
        {"/a", "/a:/b", "/a:/a:/b"},
        {"/n\xffode", "/bin", "/n\uFFFDode:/bin"},
    };
    for (const auto& c : cases) {
        auto r = qp::prepend_bin_to_path(c.folder, c.current);
        ASSERT_TRUE(r) << c.folder;
        EXPECT_EQ(*r, c.want);
    }
    // PATH has no way to escape a colon; this folder would be read as the two entries "/x" and
    // "y/bin".
    auto bad = qp::prepend_bin_to_path("/x:y/bin", "/bin");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display(), "无法组装 PATH");
}
