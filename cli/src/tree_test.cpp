/*
 * Drives parse_command_line() with argument lists and checks the three things it produces: the
 * outcome, the text on stdout and the text on stderr. parse() adds a program name and captures
 * both streams, status_of() reads the exit status and command<T>() unpacks the parsed command. The
 * tests take usage errors first, then bare commands, then help and version output, and last the
 * values that reach the command structs.
 */
#include "tree.hpp"

#include <sstream>

#include <gtest/gtest.h>

namespace {

using namespace quorvane::cli;

struct Parsed {
    ParseOutcome outcome;
    std::string out, err;
};

// argv borrows the strings of args, so the program name is inserted before any c_str() is taken
// and args must outlive the call. parse({}) thus passes argc 1, the bare program.
Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/local/bin/quorvane");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    auto r = parse_command_line(static_cast<int>(argv.size()), argv.data(), out, err);
    return {std::move(r), out.str(), err.str()};
}

// -1 stands for a parsed command, a status the parser itself never returns.
int status_of(const Parsed& p) { return std::holds_alternative<int>(p.outcome) ? std::get<int>(p.outcome) : -1; }

template <class T>
T command(const Parsed& p) {
    // A nonfatal check first, so that the parser's stderr text is in the report; std::get then
    // throws if the outcome or the command type is another one.
    EXPECT_TRUE(std::holds_alternative<Cli>(p.outcome)) << p.err;
    return std::get<T>(std::get<Cli>(p.outcome).command);
}

TEST(CommandTree, UsageErrorsExitTwoOnStderr) {
    // Among the less obvious ones, 18446744073709551616 is 2^64, one above the largest 64-bit
    // value; \xff never occurs in UTF-8 and \xc3 lacks its second byte. `--json` before the
    // command fails because the root does not know it. `group --json` is two arguments, so it
    // misses the help for a lone parent and CLI11 refuses it.
    std::vector<std::vector<std::string>> cases = {
        {"status"},                                   // --project required
        {"status", "--project"},                      // value missing
        {"status", "--project", "a", "--project", "b"},
        {"status", "--project", "a", "--json", "--json"},
        {"exec", "--project", "a", "--cancel", "--cancel"},
        {"status", "--project", "a", "--json=true"},
        {"status", "--project", "a", "--json=false"},
        {"exec", "--project", "a", "--cancel=1"},
        {"logs", "--project", "a", "--tail", "-1"},
        {"logs", "--project", "a", "--tail", "1.5"},
        {"logs", "--project", "a", "--tail", "abc"},
        {"logs", "--project", "a", "--tail", ""},
        {"logs", "--project", "a", "--tail=+"},
        {"logs", "--project", "a", "--tail", "18446744073709551616"},
        {"logs", "--project", "a", "--tail", "0x10"},
        {"logs", "--project", "a", "--tail", " 7"},
        {"status", "--project", "a", "-V"},
        {"status", "--project", "a", "--version"},
        {"--json", "status", "--project", "a"},
        {"status", "--project", "a", "stop"},
        {"STATUS", "--project", "a"},
        {"status", "--proj", "a"},
        {"status", "-p", "a"},
        {"mcp", "--json"},
        {"group", "start"},
        {"group", "--json"},
        {"help", "nosuch"},
        {"help", "group", "nosuch"},
        {"status", "--project", "\xff"},
        {"status", "--project", "a\xc3"},
    };
    // All three must hold together, so that a script reading stdout never takes an error for a
    // result.
    for (const auto& c : cases) {
        auto p = parse(c);
        std::string line;
        for (const auto& a : c) line += a + " ";
        EXPECT_EQ(status_of(p), 2) << line;
        EXPECT_EQ(p.out, "") << line;
        EXPECT_NE(p.err, "") << line;
    }
    EXPECT_EQ(parse({"status", "--project", "\xff"}).err,
              "argument 3 is not valid UTF-8\nRun with --help for more information.\n");
}

TEST(CommandTree, BareCommandsShowTheirHelpAsFailure) {
    auto root = parse({});
    EXPECT_EQ(status_of(root), 2);
    EXPECT_EQ(root.out, "");
    EXPECT_NE(root.err.find("控制已经打开的 Quorvane 桌面应用"), std::string::npos);
    // These go through help_of(), so the usage line must carry the full path and not just the
    // parent's name.
    for (std::string parent : {"project", "config", "profile", "group"}) {
        auto p = parse({parent});
        EXPECT_EQ(status_of(p), 2) << parent;
        EXPECT_EQ(p.out, "");
        EXPECT_NE(p.err.find("Usage: quorvane " + parent), std::string::npos) << p.err;
        EXPECT_NE(p.err.find("help"), std::string::npos) << parent;
    }
    auto g = parse({"group"});
    for (std::string sub : {"list", "start", "stop", "restart"}) EXPECT_NE(g.err.find("  " + sub), std::string::npos);
}

TEST(CommandTree, HelpAndVersionOnStdout) {
    for (auto args : std::vector<std::vector<std::string>>{{"--version"}, {"-V"}}) {
        auto p = parse(args);
        EXPECT_EQ(status_of(p), 0);
        EXPECT_EQ(p.out, "quorvane 0.1.1\n");
        EXPECT_EQ(p.err, "");
    }
    auto logs = parse({"help", "logs"});
    EXPECT_EQ(status_of(logs), 0);
    EXPECT_EQ(logs.err, "");
    for (std::string part : {"查看日志", "Usage: quorvane logs", "--project PROJECT", "--tail TAIL=200", "--grep GREP",
                             "--json", "-h,--help"})
        EXPECT_NE(logs.out.find(part), std::string::npos) << part << "\n" << logs.out;
    // The two requests take different ways, help_of() for `help logs` and CLI11's own exit for
    // --help, and must print the same.
    EXPECT_EQ(parse({"logs", "--help"}).out, logs.out);

    // Found from the root through two names here, from group through one name below; both end at
    // the same command.
    auto gs = parse({"help", "group", "start"});
    EXPECT_EQ(status_of(gs), 0);
    EXPECT_NE(gs.out.find("按成员顺序启动分组里尚未运行的项目"), std::string::npos);
    EXPECT_EQ(parse({"group", "help", "start"}).out, gs.out);
    EXPECT_NE(parse({"help"}).out.find("Usage: quorvane"), std::string::npos);

    auto exec = parse({"help", "exec"}).out;
    for (std::string part : {"--script SCRIPT", "package.json 里的脚本名，例如 build", "--version VERSION",
                             "打包命令执行前写入的版本，例如 1.2.3。版本不变时不改文件", "--cancel",
                             "取消这个项目正在执行的脚本", "使用哪条启动配置里的 Node 路径和环境变量。省略时用默认配置"})
        EXPECT_NE(exec.find(part), std::string::npos) << part;
    EXPECT_NE(parse({"help", "start"}).out.find("本次启动使用的 Spring Profile。省略时用启动配置里保存的值"),
              std::string::npos);
}

TEST(CommandTree, Values) {
    auto logs = command<Logs>(parse({"logs", "--project", "a"}));
    EXPECT_EQ(logs.tail, 200u);
    EXPECT_FALSE(logs.grep.has_value());
    // A leading zero does not mean octal, so "010" is 10, and the last entry is 2^64 - 1, the
    // largest value that fits.
    struct TailCase {
        std::string text;
        uint64_t want;
    } tails[] = {{"0", 0}, {"+5", 5}, {"010", 10}, {"18446744073709551615", 18446744073709551615ull}};
    for (const auto& t : tails) EXPECT_EQ(command<Logs>(parse({"logs", "--project", "a", "--tail", t.text})).tail, t.want);

    auto grep = command<Logs>(parse({"logs", "--project", "a", "--grep="}));
    ASSERT_TRUE(grep.grep.has_value());
    EXPECT_EQ(*grep.grep, "");
    // A value that looks like an option is still the value.
    EXPECT_EQ(*command<Logs>(parse({"logs", "--project", "a", "--grep", "-x"})).grep, "-x");
    // Without the value being copied ahead of the flag check, "--json=1" would be refused as a
    // value on a flag.
    EXPECT_EQ(*command<Logs>(parse({"logs", "--project", "a", "--grep", "--json=1"})).grep, "--json=1");

    // Project text passes through untouched: empty, padded with spaces, or holding a second "=",
    // since only the first one separates name from value.
    auto empty = command<Status>(parse({"status", "--project="}));
    EXPECT_EQ(empty.project, "");
    EXPECT_EQ(command<Status>(parse({"status", "--project", "  api "})).project, "  api ");
    EXPECT_EQ(command<Status>(parse({"status", "--project=a=b"})).project, "a=b");

    auto start = command<Start>(parse({"start", "--json", "--config", "c", "--profile", " ", "--project", "p"}));
    EXPECT_TRUE(start.json);
    EXPECT_EQ(start.config, "c");
    EXPECT_EQ(start.profile, " ");
    EXPECT_EQ(start.project, "p");
    auto bare = command<Restart>(parse({"restart", "--project", "p"}));
    EXPECT_FALSE(bare.config || bare.profile || bare.json);

    auto exec = command<Exec>(parse({"exec", "--project", "p", "--script", "build", "--version", "1.2.3"}));
    EXPECT_EQ(exec.version, "1.2.3");
    EXPECT_EQ(exec.script, "build");
    EXPECT_FALSE(exec.cancel);
    // The parser demands neither --script nor --cancel, so all four are left unset.
    auto only = command<Exec>(parse({"exec", "--project", "p"}));
    EXPECT_FALSE(only.script || only.version || only.config || only.cancel);
    EXPECT_TRUE(command<Exec>(parse({"exec", "--project", "p", "--cancel"})).cancel);

    EXPECT_FALSE(command<ProjectList>(parse({"project", "list"})).json);
    EXPECT_TRUE(command<GroupList>(parse({"group", "list", "--json"})).json);
    EXPECT_EQ(command<GroupRestart>(parse({"group", "restart", "--group", "g"})).group, "g");
    EXPECT_EQ(command<ConfigList>(parse({"config", "list", "--project", "p"})).project, "p");
    EXPECT_EQ(command<ProfileList>(parse({"profile", "list", "--project", "p"})).project, "p");
    EXPECT_TRUE(command<Forget>(parse({"forget", "--project", "p", "--json"})).json);
    // Nothing to compare: the call itself fails the test unless the outcome is Mcp.
    command<Mcp>(parse({"mcp"}));
    EXPECT_FALSE(json_mode(Mcp{}));
}

}  // namespace
