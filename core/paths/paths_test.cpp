/*
 * Checks the data folder rules, the move from the former names, the permissions and the path
 * guards. The rule tests pass a DataDirEnv by value and need no disk. The PathsFs tests build a
 * small tree from text entries, run ensure_app_dir or a guard on it, and in the migration tests
 * compare the whole tree afterwards in the same text form. One test forks two processes that
 * migrate the same folder at once, and another changes the current folder of the process for a
 * moment.
 */
#include "paths/paths.hpp"
#include "testing/temp_tree.hpp"

#include <fstream>
#include <set>
#include <sstream>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qpa = quorvane_core::paths;
namespace fs = std::filesystem;

namespace {

// GoogleTest makes a new fixture object for each test, so each one starts with its own tree and no
// leftovers from another.
class PathsFs : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tree.root();
    }
    quorvane_core::testing::TempTree tree;
    fs::path dir;
};

// Builds a tree from entries "a/b/" (folder), "a/f=text" (file) and
// "a/l->target" (symbolic link).
void build(const fs::path& base, const std::vector<std::string>& entries) {
    for (const auto& e : entries) {
        // The arrow is looked for before "=", so an entry with both is a link. In "p/app/self->."
        // the arrow is at 10: the link is "p/app/self" and its target, from 12 on, is ".". The
        // target is stored as written, so a relative one counts from the link's own folder and may
        // lead nowhere.
        if (auto arrow = e.find("->"); arrow != std::string::npos) {
            fs::create_directories((base / e.substr(0, arrow)).parent_path());
            fs::create_symlink(e.substr(arrow + 2), base / e.substr(0, arrow));
        } else if (auto eq = e.find('='); eq != std::string::npos) {
            fs::path p = base / e.substr(0, eq);
            fs::create_directories(p.parent_path());
            // The stream is a temporary, closed at the end of this statement, so the text is in
            // the file before the code under test looks at it.
            std::ofstream(p) << e.substr(eq + 1);
        } else {
            fs::create_directories(base / e);
        }
    }
}

// The tree in the same notation, sorted.
std::set<std::string> listing(const fs::path& base) {
    std::set<std::string> out;
    // By default this iterator does not enter folders reached through links, so a link's target is
    // not listed a second time and a link to "." cannot loop.
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), base).string();
        // The link question comes first because is_directory() follows links: a link to a folder
        // would otherwise be listed as a folder, and a dangling one would be opened as a file.
        if (it->is_symlink()) {
            out.insert(rel + "->" + fs::read_symlink(it->path()).string());
        } else if (it->is_directory()) {
            out.insert(rel + "/");
        } else {
            std::ifstream f(it->path());
            std::stringstream s;
            s << f.rdbuf();
            out.insert(rel + "=" + s.str());
        }
    }
    return out;
}

// The path must be absolute, since a relative XDG value is passed over and the rule would fall
// back to the home folder. The home given here is a made-up one, so such a slip would not reach
// the user's real data.
qpa::DataDirEnv xdg(const fs::path& p) { return {p.string(), "/nonexistent-home", ""}; }

}  // namespace

TEST(AppDir, FollowsTheDataDirectoryRule) {
    struct Case { qpa::DataDirEnv env; std::string want; };
    // The rows go down the order of choice. "relative/data" does not start with "/", so the home
    // folder decides; "/ignored" loses to a non-empty home; "/var/lib/u" is used once home is
    // empty; and an absolute XDG value needs no home at all.
    const Case cases[] = {
        {{"/xdg/data", "/home/u", ""}, "/xdg/data/app.quorvane.desktop"},
        {{"relative/data", "/home/u", ""}, "/home/u/.local/share/app.quorvane.desktop"},
        {{"", "/home/u", "/ignored"}, "/home/u/.local/share/app.quorvane.desktop"},
        {{"", "", "/var/lib/u"}, "/var/lib/u/.local/share/app.quorvane.desktop"},
        {{"/xdg", "", ""}, "/xdg/app.quorvane.desktop"},
    };
    for (const auto& c : cases) {
        auto r = qpa::app_dir(c.env);
        ASSERT_TRUE(r) << c.want;
        EXPECT_EQ(r->string(), c.want);
        EXPECT_EQ(qpa::data_base_dir(c.env)->string() + "/app.quorvane.desktop", c.want);
    }
    qpa::DataDirEnv none{"", "", ""};
    ASSERT_FALSE(qpa::app_dir(none));
    // data_base_dir replaces the message of home_dir with its own, so callers of app_dir see the
    // data folder named, not the home folder.
    EXPECT_EQ(qpa::app_dir(none).error().display(), "无法定位本机数据目录");
    EXPECT_EQ(qpa::ensure_app_dir(none).error().display(), "无法定位本机数据目录");
    // A relative XDG value is as good as none, and with no home to fall back on the rule fails.
    qpa::DataDirEnv relative_only{"rel", "", ""};
    EXPECT_FALSE(qpa::app_dir(relative_only));
}

TEST(HomeDir, HomeThenUserDatabaseElseInvalid) {
    // XDG_DATA_HOME never stands in for the home folder.
    struct Case { qpa::DataDirEnv env; std::string want; };
    // Both rows carry a usable XDG value, which would show up in the result if home_dir ever
    // looked at it.
    const Case cases[] = {
        {{"/xdg/data", "/home/u", "/ignored"}, "/home/u"},
        {{"/xdg/data", "", "/var/lib/u"}, "/var/lib/u"},
    };
    for (const auto& c : cases) {
        auto r = qpa::home_dir(c.env);
        ASSERT_TRUE(r) << c.want;
        EXPECT_EQ(r->string(), c.want);
    }
    auto none = qpa::home_dir(qpa::DataDirEnv{"/xdg/data", "", ""});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().display(), "找不到用户主目录");
}

TEST(AppDir, DefaultReadsTheProcessEnvironment) {
    auto a = qpa::app_dir();
    auto b = qpa::app_dir(qpa::DataDirEnv::current());
    // The machine running the test may have no home folder, so the two calls need only agree, on
    // failure as well as on the path.
    ASSERT_EQ(a.has_value(), b.has_value());
    if (a) {
        EXPECT_EQ(*a, *b);
    }
}

TEST_F(PathsFs, EnsureAppDirMigrationTable) {
    const std::string N = "app.quorvane.desktop", O = "app.tavilex.desktop";
    // Both trees use the notation of build and listing. An empty error means the call must
    // succeed; otherwise it is the full text shown to the user.
    struct Case {
        std::string name;
        std::vector<std::string> before;
        std::set<std::string> after;
        std::string error;
    };
    // The two failing rows show where a move stops. A dangling link under the new name counts as
    // absent for present(), so the rename is tried, and a folder cannot replace a link: error 20.
    // In the last row unlink meets a folder, error 21, before the main file is renamed, so
    // "tavilex.db" keeps its name and a later call can try again.
    const std::vector<Case> cases = {
        {"neither exists", {}, {N + "/"}, ""},
        {"former folder moves with its database and journals",
         {O + "/tavilex.db=main", O + "/tavilex.db-wal=wal", O + "/tavilex.db-journal=jnl",
          O + "/tavilex.db-shm=shm", O + "/logs/p/i.log=log", O + "/server.json={}"},
         {N + "/", N + "/quorvane.db=main", N + "/quorvane.db-wal=wal", N + "/quorvane.db-journal=jnl",
          N + "/logs/", N + "/logs/p/", N + "/logs/p/i.log=log", N + "/server.json={}"},
         ""},
        {"both folders: former untouched",
         {O + "/tavilex.db=old", N + "/x=1"},
         {O + "/", O + "/tavilex.db=old", N + "/", N + "/x=1"},
         ""},
        {"former is a file", {O + "=not a folder"}, {O + "=not a folder", N + "/"}, ""},
        {"both databases: neither renamed",
         {N + "/tavilex.db=old", N + "/tavilex.db-wal=w", N + "/quorvane.db=new"},
         {N + "/", N + "/tavilex.db=old", N + "/tavilex.db-wal=w", N + "/quorvane.db=new"},
         ""},
        {"interrupted move is finished",
         {N + "/tavilex.db=main", N + "/quorvane.db-wal=wal"},
         {N + "/", N + "/quorvane.db=main", N + "/quorvane.db-wal=wal"},
         ""},
        {"journal target present: that journal stays",
         {N + "/tavilex.db=main", N + "/tavilex.db-wal=old wal", N + "/quorvane.db-wal=wal"},
         {N + "/", N + "/quorvane.db=main", N + "/tavilex.db-wal=old wal", N + "/quorvane.db-wal=wal"},
         ""},
        {"former database is a folder: not moved",
         {N + "/tavilex.db/"},
         {N + "/", N + "/tavilex.db/"},
         ""},
        {"former folder cannot take the new name",
         {O + "/", N + "->missing-target"},
         {O + "/", N + "->missing-target"},
         "无法迁移旧数据目录：Not a directory (os error 20)"},
        {"stale index cannot be removed",
         {N + "/tavilex.db=main", N + "/tavilex.db-shm/x=1"},
         {N + "/", N + "/tavilex.db=main", N + "/tavilex.db-shm/", N + "/tavilex.db-shm/x=1"},
         "无法迁移旧数据库：Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        fs::path base = dir / "case";
        fs::create_directories(base);
        build(base, c.before);
        auto r = qpa::ensure_app_dir(xdg(base));
        if (c.error.empty()) {
            // GoogleTest evaluates the streamed text only when the assertion fails, so error() is
            // not called on a result that holds a path.
            ASSERT_TRUE(r) << c.name << ": " << r.error().display();
            EXPECT_EQ(*r, base / N) << c.name;
            // A second call (the control server's) moves nothing more.
            ASSERT_TRUE(qpa::ensure_app_dir(xdg(base))) << c.name;
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error().display(), c.error) << c.name;
        }
        // The tree is compared after failures too, which shows that a refused move left the former
        // data in place.
        EXPECT_EQ(listing(base), c.after) << c.name;
        // The next row reuses the same folder name and must find it empty.
        fs::remove_all(base);
    }
}

// Two starts at once both find only the former folder: the one whose
// rename comes second fails (the source is gone) and must still go on with
// the folder the other moved, database and all. The children wait on one
// pipe and are let go together, round after round, so the race is met.
TEST_F(PathsFs, EnsureAppDirRacedByTwoProcessesSucceedsInBoth) {
    const fs::path base = dir / "race";
    int failures = 0;
    std::string first_failure;
    // A single round may let one child finish before the other begins; many rounds make an overlap
    // likely.
    for (int round = 0; round < 60; ++round) {
        fs::remove_all(base);
        build(base, {"app.tavilex.desktop/keep.txt=former", "app.tavilex.desktop/tavilex.db=main",
                     "app.tavilex.desktop/tavilex.db-wal=wal"});
        // "gate" holds the children back and "report" brings their error texts to the parent.
        int gate[2], report[2];
        ASSERT_EQ(::pipe(gate), 0);
        ASSERT_EQ(::pipe(report), 0);
        pid_t kids[2];
        for (pid_t& kid : kids) {
            kid = ::fork();
            ASSERT_GE(kid, 0);
            if (kid == 0) {
                ::close(gate[1]);
                ::close(report[0]);
                // No byte is ever sent: read returns when the last write end of the gate is
                // closed. That is why each child closes its own copy first; by keeping it, a child
                // would wait for itself forever.
                char c;
                (void)!::read(gate[0], &c, 1);
                // The loser of the folder rename finds the new folder in place and goes on. The
                // database files are raced for in the same way: a rename that fails with ENOENT
                // passes if the target is there.
                auto r = qpa::ensure_app_dir(xdg(base));
                std::string said = r ? "" : r.error().display() + "\n";
                (void)!::write(report[1], said.data(), said.size());
                ::_exit(r ? 0 : 1);
            }
        }
        ::close(gate[0]);
        ::close(report[1]);
        ::close(gate[1]);  // both go
        for (pid_t kid : kids) {
            int status = 0;
            // Waiting before reading is fine here because the messages are short and fit in the
            // pipe, so no child blocks while writing.
            ASSERT_EQ(::waitpid(kid, &status, 0), kid);
            // A child ended by a signal has no exit code and counts as a failure as well.
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
        }
        char buf[512];
        // The parent has closed its own write end, so when both children succeed and write nothing
        // this returns 0 instead of waiting.
        ssize_t n = ::read(report[0], buf, sizeof buf);
        if (n > 0 && first_failure.empty()) first_failure.assign(buf, static_cast<size_t>(n));
        ::close(report[0]);
        const std::set<std::string> moved = {"app.quorvane.desktop/", "app.quorvane.desktop/keep.txt=former",
                                             "app.quorvane.desktop/quorvane.db=main",
                                             "app.quorvane.desktop/quorvane.db-wal=wal"};
        // Whoever wins each rename, the final tree must be the same, with the journal beside the
        // database under the new name.
        ASSERT_EQ(listing(base), moved) << "round " << round;
    }
    // Failures are added up over all rounds and checked once, with the first message kept as the
    // explanation.
    EXPECT_EQ(failures, 0) << first_failure;
}

TEST_F(PathsFs, EnsureAppDirCreatesMissingParentsAndReportsIoFailures) {
    auto r = qpa::ensure_app_dir(xdg(dir / "a/b/c"));
    ASSERT_TRUE(r);
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c/app.quorvane.desktop"));

    std::ofstream(dir / "file") << "x";
    // Here the base folder is itself a file, so creating the parents fails. The Io kind sets this
    // apart from a failed move, which is reported as Invalid.
    auto bad = qpa::ensure_app_dir(xdg(dir / "file"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, quorvane_core::ErrorKind::Io);
    EXPECT_EQ(bad.error().display(), "Not a directory (os error 20)");
}

// The data folder and what an earlier release left in it with the usual
// umask's bits become the user's alone.
TEST_F(PathsFs, EnsureAppDirMakesTheFolderAndItsFilesPrivate) {
    fs::path made = dir / "new" / "app.quorvane.desktop";
    ASSERT_TRUE(qpa::ensure_app_dir(xdg(dir / "new")));
    // lstat describes a link itself, not its target. The mask 07777 drops the file type and leaves
    // the permission bits, so the result can be compared with 0700 directly.
    auto mode = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(made), 0700u);

    fs::path old = dir / "old" / "app.quorvane.desktop";
    // The "-shm" entry is a link to a file outside the data folder. narrow opens with O_NOFOLLOW,
    // so the open fails on the link and the mode of "outside" stays as it was.
    build(dir / "old", {"app.quorvane.desktop/quorvane.db=d", "app.quorvane.desktop/quorvane.db-wal=w",
                        "app.quorvane.desktop/server.json={}", "app.quorvane.desktop/update.log=u",
                        "app.quorvane.desktop/logs/", "app.quorvane.desktop/other=o",
                        "outside=x", "app.quorvane.desktop/quorvane.db-shm->../outside"});
    // Modes are set explicitly because the umask of the test run decides what build's files get.
    // "other" gets the same bits but is not among the names make_private handles.
    for (const char* name : {"quorvane.db", "quorvane.db-wal", "server.json", "update.log", "other"})
        fs::permissions(old / name, fs::perms(0644));
    fs::permissions(old, fs::perms(0755));
    fs::permissions(old / "logs", fs::perms(0755));
    fs::permissions(dir / "old" / "outside", fs::perms(0644));
    ASSERT_TRUE(qpa::ensure_app_dir(xdg(dir / "old")));
    EXPECT_EQ(mode(old), 0700u);
    EXPECT_EQ(mode(old / "logs"), 0700u);
    for (const char* name : {"quorvane.db", "quorvane.db-wal", "server.json", "update.log"})
        EXPECT_EQ(mode(old / name), 0600u) << name;
    EXPECT_EQ(mode(old / "other"), 0644u);              // not ours to judge
    EXPECT_EQ(mode(dir / "old" / "outside"), 0644u);   // a link is not followed out
}

TEST(SafeId, Table) {
    struct Case { std::string id; bool ok; };
    // Most bad ids here are 32 bytes long, so they pass the length check and the digit check has
    // to refuse them. Eight "../" make 24 bytes and "etc/pass" adds 8; sixteen two-byte letters
    // also make 32.
    const Case cases[] = {
        {"0123456789abcdef0123456789abcdef", true},
        {"0123456789ABCDEF0123456789ABCDEF", true},
        {"0123456789abcdef0123456789abcde", false},    // 31
        {"0123456789abcdef0123456789abcdef0", false},  // 33
        {"0123456789abcdef-123456789abcdef", false},
        {"0123456789abcdeg0123456789abcdef", false},
        {"../../../../../../../../etc/pass", false},
        {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", false},  // 32 bytes
        {"", false},
    };
    for (const auto& c : cases) {
        auto r = qpa::safe_id(c.id);
        EXPECT_EQ(r.has_value(), c.ok) << c.id;
        if (!r) {
            EXPECT_EQ(r.error().display(), "日志路径无效");
        }
    }
}

TEST(InstanceLogPath, ChecksBothIdsFirst) {
    const std::string p(32, 'a'), i(32, 'B');
    auto r = qpa::instance_log_path("/data/logs", p, i);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, fs::path("/data/logs/" + p + "/" + i + ".log"));
    // Each pair spoils one id and leaves the other valid, so neither check can hide the absence of
    // the other. The logs folder need not exist, as only the text of the path is built.
    for (auto [proj, inst] : {std::pair<std::string, std::string>{"..", i}, {p, "../x"}, {p, ""}}) {
        auto bad = qpa::instance_log_path("/data/logs", proj, inst);
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error().display(), "日志路径无效");
    }
}

TEST_F(PathsFs, CanonicalizeAndEnsureInside) {
    // "app2" begins with the text "app", "out" leads from inside the root to that sibling, and
    // "self" leads back to the root. Together they tell a comparison of resolved components from
    // one of plain text.
    build(dir, {"p/app/src/", "p/app/jar.jar=x", "p/app2/", "p/app/out->" + (dir / "p/app2").string(),
                "p/app/self->.", "p/app/f=1"});
    const fs::path root = dir / "p/app";
    struct Case { fs::path root, path; std::string want, error; };
    // Both sides are resolved before they are compared. The root itself passes, as all its
    // components match. "self/src" becomes "src" under the root and passes; "out" becomes "p/app2"
    // and differs at the last component. For "p" the path runs out before the root does, so a
    // parent is refused.
    const Case cases[] = {
        {root, root, root.string(), ""},
        {root, root / "src/../jar.jar", (root / "jar.jar").string(), ""},
        {dir / "p/./app/", root / "self/src", (root / "src").string(), ""},
        {"/", root / "f", (root / "f").string(), ""},  // "/" as root holds everything
        {root, dir / "p/app2", "", "路径必须位于项目目录内: " + (dir / "p/app2").string()},
        {root, root / "out", "", "路径必须位于项目目录内: " + (dir / "p/app2").string()},  // resolved link shown
        {root, dir / "p", "", "路径必须位于项目目录内: " + (dir / "p").string()},
        {root, root / "missing.jar", "", "路径不存在: " + (root / "missing.jar").string()},
        {dir / "gone", root, "", "路径不存在: " + (dir / "gone").string()},  // the root's own path
        {root, root / "f/x", "", "路径不存在: " + (root / "f/x").string()},   // a file used as folder
    };
    for (const auto& c : cases) {
        auto r = qpa::ensure_inside(c.root, c.path);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.path << ": " << r.error().display();
            EXPECT_EQ(r->string(), c.want);
        } else {
            ASSERT_FALSE(r) << c.path;
            EXPECT_EQ(r.error().kind, quorvane_core::ErrorKind::Invalid);
            EXPECT_EQ(r.error().display(), c.error);
        }
    }
}

TEST_F(PathsFs, RelativePathsResolveAgainstTheCurrentFolder) {
    build(dir, {"p/app/f=1", "other/f=2"});
    fs::path old = fs::current_path();
    // The current folder belongs to the whole process, so it is put back before the first
    // assertion: a failing ASSERT leaves the test at once and later tests would run in the wrong
    // place.
    fs::current_path(dir / "other");
    // Both folders hold an "f". The relative name is taken from "other", not from the root passed
    // in, so it is refused although the root has a file of that name.
    auto inside = qpa::ensure_inside(dir / "p/app", "f");
    auto canon = qpa::canonicalize_existing("f");
    fs::current_path(old);
    ASSERT_FALSE(inside);
    EXPECT_EQ(inside.error().display(), "路径必须位于项目目录内: " + (dir / "other/f").string());
    ASSERT_TRUE(canon);
    EXPECT_EQ(*canon, dir / "other/f");
}
