/*
 * Runs the installer against small shell scripts that stand in for the bundled tool, the installed
 * tool and the login shell, all inside a temporary folder. Each test alters the fixture's
 * environment, asks for the status or an install, and checks the JSON the page would receive or
 * the link on disk. Where the behaviour depends on real processes, the tests start them: one
 * leaves a background job behind, one runs itself again under a terminal. The last groups check
 * version parsing and path comparison without the fixture, and the built tool with it.
 */
#include "cli_install.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

namespace {

using namespace quorvane_desktop_lib;
namespace fs = std::filesystem;
using quorvane_core::text::Json;
using namespace std::chrono_literals;

// By default the bundle holds a working tool of the application's own version, nothing is
// installed, and the shell's PATH lacks the folder. Tests change only what they are about.
class Installer : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qv-cli-install-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        // The temporary folder may itself lie behind a link; resolving it once keeps the paths
        // built from it comparable with resolved ones.
        root = fs::canonical(tmpl);
        home = root / "home";
        fs::create_directories(home);
        bundled = root / "bundle" / "resources" / "quorvane";
        script(bundled, "echo 'quorvane 0.1.1'");
        // A login shell whose PATH is the test's own choice.
        env.home = home;
        env.candidates = {bundled};
        env.app_version = "0.1.1";
        env.shell = shell_printing_path("/usr/bin:/bin");
    }
    void TearDown() override { fs::remove_all(root); }

    // Writes an executable script, replacing the content of an existing one. Writing goes through
    // a symbolic link, so with an installed link at target() it would change the bundled tool.
    fs::path script(const fs::path& p, const std::string& body, fs::perms mode = fs::perms::owner_all) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(p, mode);
        return p;
    }
    // A fake login shell: a greeting, then the PATH between the markers.
    fs::path shell_printing_path(const std::string& path) {
        // The script ignores the arguments the probe passes and prints its own answer. The path
        // sits in single quotes, so "~" and "$HOME" arrive unexpanded, and it must not hold a
        // single quote itself. The counter gives each shell its own file.
        return script(root / ("shell-" + std::to_string(shells++)),
                      "echo 'Welcome!'\nprintf '%s%s%s' '__TAVILEX_PATH__' '" + path + "' '__TAVILEX_END__'");
    }
    fs::path target() const { return home / ".local" / "bin" / "quorvane"; }
    Json status() { return to_json(installer.status(env)); }

    fs::path root, home, bundled;
    InstallerEnv env;
    CliInstaller installer;
    int shells = 0;
};

TEST_F(Installer, NotInstalledThenInstalledWithTheHint) {
    // pathChecked is false because the shell is asked only after an installed tool has given its
    // version.
    EXPECT_EQ(status(), Json::parse(R"({"state":"not-installed","appVersion":"0.1.1","installedVersion":null,
        "canInstall":true,"onPath":false,"pathChecked":false,"pathHint":null,"detail":null})"));
    auto r = installer.install(env);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(fs::is_symlink(target()));
    // The link must name the resolved file, not the path as the candidate was written.
    EXPECT_EQ(fs::read_symlink(target()), fs::canonical(bundled));
    Json j = to_json(*r);
    EXPECT_EQ(j["state"], "installed");
    EXPECT_EQ(j["installedVersion"], "0.1.1");
    EXPECT_EQ(j["pathChecked"], true);
    EXPECT_EQ(j["onPath"], false);
    EXPECT_EQ(j["pathHint"], "export PATH=\"$HOME/.local/bin:$PATH\"");
    // A second install replaces our own link without complaint.
    EXPECT_TRUE(installer.install(env));
}

TEST_F(Installer, APlaceholderIsNoTool) {
    std::ofstream(bundled, std::ios::trunc) << "# quorvane-cli-missing\n";
    Json j = status();
    EXPECT_EQ(j["state"], "missing-source");
    EXPECT_EQ(j["canInstall"], false);
    EXPECT_EQ(j["detail"], "安装包里没有命令行程序。");
    EXPECT_EQ(installer.install(env).error(), "安装包里没有命令行程序。");
    // With both the tool and the home folder gone, the missing tool is the error that is reported.
    env.home.reset();
    EXPECT_EQ(installer.install(env).error(), "安装包里没有命令行程序。");
}

TEST_F(Installer, WithoutAHomeNothingIsInstalled) {
    env.home.reset();
    // The bundled tool is still usable and there is no place to look at, so this reads as not
    // installed rather than as a conflict.
    EXPECT_EQ(status()["state"], "not-installed");
    EXPECT_EQ(installer.install(env).error(), "找不到用户主目录");
}

TEST_F(Installer, WhatTheInstalledToolSaysDecidesTheState) {
    struct Case {
        const char* body;
        const char* state;
        Json installed;
    };
    // The application is 0.1.1 in every case. A pre-release suffix does not count in the
    // comparison but is still shown. A bare "quorvane" line ends the search, and a non-zero exit
    // outweighs a correct version line.
    const Case cases[] = {
        {"echo 'quorvane v0.1.0'", "outdated", "0.1.0"},
        {"echo 'quorvane 0.2.0'", "mismatch", "0.2.0"},
        {"echo 'quorvane 0.1.1-rc.1+b'", "installed", "0.1.1-rc.1+b"},
        {"echo 'quorvane 0.1.1' >&2", "installed", "0.1.1"},
        {"printf 'hello\\r\\nquorvane\\t0.1.1\\r\\n'", "installed", "0.1.1"},
        {"echo 'quorvane'; echo 'quorvane 0.1.1'", "conflict", nullptr},
        {"echo 'quorvane vvv'", "conflict", nullptr},
        {"echo 'quorvane 0.1.1'; exit 1", "conflict", nullptr},
        // More than a pipe holds before the version: still read.
        {"head -c 204800 /dev/zero | tr '\\0' x; echo; echo 'quorvane 0.1.1'", "installed", "0.1.1"},
    };
    for (const auto& c : cases) {
        fs::remove(target());
        script(target(), c.body);
        Json j = status();
        EXPECT_EQ(j["state"], c.state) << c.body;
        EXPECT_EQ(j["installedVersion"], c.installed) << c.body;
        // A detail text goes with the conflict state only; the versions speak for themselves.
        EXPECT_EQ(j["detail"].is_null(), std::string(c.state) != "conflict") << c.body;
    }
}

TEST_F(Installer, AToolThatHangsIsForeignWithinItsLimit) {
    env.version_limit = 300ms;
    // It would answer after 10 s; killed at the limit, it is foreign.
    script(target(), "sleep 10; echo 'quorvane 0.1.1'");
    EXPECT_EQ(status()["state"], "conflict");
}

TEST_F(Installer, ForeignEntriesAreLeftAloneBrokenLinksReplaced) {
    // The target itself is made a directory here, not just its parent.
    fs::create_directories(target());
    EXPECT_EQ(status()["state"], "conflict");
    EXPECT_EQ(installer.install(env).error(), "安装位置已有其他文件，没有覆盖。");
    EXPECT_TRUE(fs::is_directory(target()));
    fs::remove(target());

    script(target(), "echo hello");
    // The content is kept to show that the refused install left the file as it was, not merely
    // that it reported an error.
    const std::string before = [&] {
        std::ifstream in(target());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    EXPECT_EQ(installer.install(env).error(), "安装位置已有其他文件，没有覆盖。");
    std::ifstream in(target());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
    fs::remove(target());

    // The link exists but its target does not: it counts as not installed and may be replaced.
    fs::create_symlink(root / "gone", target());
    EXPECT_EQ(status()["state"], "not-installed");
    ASSERT_TRUE(installer.install(env));
    EXPECT_EQ(fs::read_symlink(target()), fs::canonical(bundled));
}

TEST_F(Installer, TheBundledToolIsMadeExecutable) {
    for (auto mode : {fs::perms(0644), fs::perms(0744)}) {
        // Makes each round a first install. A link left over to a tool just set to 0644 could not
        // be run, would count as foreign and would be refused.
        fs::remove(target());
        fs::permissions(bundled, mode);
        ASSERT_TRUE(installer.install(env));
        // 0644 lacks all execute bits and 0744 two of them; both end at 0755.
        EXPECT_EQ(fs::status(bundled).permissions() & fs::perms::mask, fs::perms(0755));
    }
}

TEST_F(Installer, PathProbeFindsTheFolderHoweverItIsWritten) {
    fs::create_directories(home / ".local" / "bin");
    // This path shares no text with the wanted folder, so only the comparison of resolved paths
    // can match it.
    fs::create_directory_symlink(home / ".local" / "bin", root / "linked");
    struct Case {
        std::string path;
        bool on_path;
    };
    // Covered in turn: quotes, "~" with a trailing slash, a ".." after a folder that does not
    // exist, doubled slashes and ".", and a link. "$HOME" stays literal in the printed text and
    // must not match.
    const Case cases[] = {
        {"/usr/bin:\"" + home.string() + "/.local/bin\"", true},
        {"/usr/bin:~/.local/bin/", true},
        {home.string() + "/x/../.local/bin", true},
        {home.string() + "//.local/./bin", true},
        {(root / "linked").string(), true},
        {"/usr/bin:$HOME/.local/bin", false},
        {"/usr/bin", false},
    };
    // Without a tool that answers, status would stop before it asks the shell.
    script(target(), "echo 'quorvane 0.1.1'");
    for (const auto& c : cases) {
        env.shell = shell_printing_path(c.path);
        Json j = status();
        EXPECT_EQ(j["pathChecked"], true) << c.path;
        EXPECT_EQ(j["onPath"], c.on_path) << c.path;
        EXPECT_EQ(j["pathHint"].is_null(), c.on_path) << c.path;
    }
}

TEST_F(Installer, PathProbeFailuresLeaveThePathUnknown) {
    script(target(), "echo 'quorvane 0.1.1'");
    env.probe_limit = 500ms;
    // One shell fails, one outlasts the 500 ms limit and one exits well but prints no markers.
    // None of them may change the installed state, and the hint is still offered.
    for (const char* body : {"exit 1", "sleep 10", "echo no markers"}) {
        env.shell = script(root / "bad-shell", body);
        Json j = status();
        EXPECT_EQ(j["state"], "installed") << body;
        EXPECT_EQ(j["pathChecked"], false) << body;
        EXPECT_EQ(j["onPath"], false) << body;
        EXPECT_EQ(j["pathHint"], "export PATH=\"$HOME/.local/bin:$PATH\"") << body;
    }
}

TEST_F(Installer, ABackgroundJobHoldingTheShellsOutputEndsWithTheCall) {
    // The rc file's job keeps stdout open long after the shell answered.
    script(target(), "echo 'quorvane 0.1.1'");
    // The job keeps the pipe open, so the call lasts until this limit; the shell has exited by
    // then and its answer counts.
    env.probe_limit = 1s;
    fs::path pidfile = root / "bg.pid";
    env.shell = script(root / "rc-shell", "sleep 30 &\necho $! > '" + pidfile.string() +
                                              "'\nprintf '%s%s%s' '__TAVILEX_PATH__' '" + home.string() +
                                              "/.local/bin' '__TAVILEX_END__'");
    Json j = status();
    EXPECT_EQ(j["pathChecked"], true);
    EXPECT_EQ(j["onPath"], true);
    std::ifstream in(pidfile);
    pid_t bg = 0;
    in >> bg;
    ASSERT_GT(bg, 0);
    // Killed with the session's group (a zombie of init at most, for a moment).
    bool gone = false;
    // Up to 100 rounds of 10 ms, about one second, for the killed process to disappear.
    for (int i = 0; i < 100 && !gone; ++i) {
        std::ifstream stat("/proc/" + std::to_string(bg) + "/stat");
        std::string line;
        // The state letter follows the program name, which stands in parentheses and may hold some
        // itself, so the last ")" is looked for: "42 (sleep) S 1" gives "S". No file, or state
        // "Z", means the process has ended.
        gone = !std::getline(stat, line) || line.substr(line.rfind(')') + 2, 1) == "Z";
        if (!gone) ::usleep(10000);
    }
    EXPECT_TRUE(gone);
}

// Started from a terminal, an interactive login shell in a mere background
// group of it would stop itself on reading the terminal; in a session of its
// own it answers. The test runs itself again under `script`, which gives it a
// controlling terminal.
TEST_F(Installer, ARealLoginShellAnswersWhenTheApplicationHasATerminal) {
    if (::access("/bin/bash", X_OK) != 0 || ::access("/usr/bin/script", X_OK) != 0)
        GTEST_SKIP() << "needs /bin/bash and /usr/bin/script";
    // The inner run, told apart by this variable, does the real check and returns before it could
    // start another run. Only pathChecked is tested, as the PATH itself depends on the machine.
    if (std::getenv("QV_UNDER_TERMINAL")) {
        script(target(), "echo 'quorvane 0.1.1'");
        env.shell = "/bin/bash";
        env.probe_limit = 5s;
        Json j = status();
        EXPECT_EQ(j["pathChecked"], true) << j;
        return;
    }
    auto self = fs::read_symlink("/proc/self/exe");
    // HOME points to the empty test home, so bash reads no personal startup files. The filter
    // limits the inner run to this one test.
    const std::string cmd = "QV_UNDER_TERMINAL=1 HOME='" + home.string() + "' '" + self.string() +
                            "' --gtest_filter=Installer.ARealLoginShellAnswersWhenTheApplicationHasATerminal";
    // With -e, `script` exits with the code of its command, so a failure of the inner run reaches
    // the check below.
    quorvane_core::platform::SpawnOptions o{.program = "/usr/bin/script", .args = {"-qec", cmd, "/dev/null"}};
    auto r = quorvane_core::platform::run_capture(o, 60s);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->status.code, 0) << r->out << r->err;
}

TEST(CliVersion, FirstQuorvaneLineDecides) {
    struct Case {
        std::string text;
        std::optional<std::string> want;
    };
    // A no-break space separates words like any other White_Space character, "quorvanex" is a
    // different word, and an invalid byte comes back as U+FFFD.
    const Case cases[] = {
        {"quorvane 0.1.1\n", "0.1.1"},
        {"quorvane VvV1.2\n", "1.2"},
        {"other 1\nquorvane\u00a01.0\n", "1.0"},
        {"quorvane\nquorvane 1.0\n", std::nullopt},
        {"quorvanex 1.0\n", std::nullopt},
        {"  quorvane   2.0  extra\n", "2.0"},
        {"quorvane \xff\n", "\xef\xbf\xbd"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_cli_version(c.text), c.want) << c.text;
}

TEST(CliPaths, LexicalAndEquality) {
    EXPECT_EQ(lexical("/a/./b/../c//"), fs::path("/a/c"));
    // Going up from the root stays at the root.
    EXPECT_EQ(lexical("/../.."), fs::path("/"));
    EXPECT_TRUE(paths_equal("/a//b/./c/", "/a/b/c"));
    EXPECT_FALSE(paths_equal("/a/b", "/a/b/c"));
}

TEST_F(Installer, TheBuiltToolIsRecognised) {
    // Uses the real tool in place of the script. env.app_version stays 0.1.1, so the tool has to
    // report that version for the state to be installed.
    env.candidates = {QV_QUORVANE};
    auto r = installer.install(env);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(to_json(*r)["state"], "installed");
    EXPECT_EQ(to_json(*r)["installedVersion"], "0.1.1");
}

}  // namespace
