// Package-script actions against a real Node project run through npm.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

#include "engine/script_action.hpp"
#include "engine/test_engine.hpp"

namespace quorvane_core::engine::testing {
namespace {

// The tests here drive one Node project through Engine::exec_script, with real npm child
// processes. exec_script returns while the script still runs, so a test first calls finished(),
// which polls script_run until the action has ended, and then reads the output through
// script_logs. The fixture opens the engine, adds the project with a home folder and npm cache of
// its own, stores one secret, and writes package.json last. Action and log belong to the project
// id, so a later action takes the place of the earlier one.
[[maybe_unused]] auto* const env = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// Scripts chosen for how they end or what they print: hello writes one line to each stream, nap
// lasts long enough to be cancelled, build counts as packaging while dev does not, and leak prints
// the secret variable.
constexpr const char* package_json = R"({
  "name": "demo",
  "version": "1.0.0",
  "scripts": {
    "hello": "echo hi-out && echo hi-err 1>&2",
    "fail": "exit 2",
    "nap": "sleep 30",
    "build": "echo built",
    "dev": "echo dev",
    "leak": "echo token=$QV_TOKEN"
  }
}
)";

// A missing file reads as an empty string, so a search for a version in it fails the check instead
// of throwing.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ScriptsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        open_engine();
        fs::path home = root / "home";
        fs::create_directories(home);
        id = add_project({.name = "demo", .build_type = "node", .tweak = [home](model::RunConfig& c) {
                              // npm must never touch the real user's home or cache.
                              c.env_vars.push_back({"HOME", home.string()});
                              c.env_vars.push_back({"npm_config_cache", (home / ".npm").string()});
                              c.env_vars.push_back({"npm_config_update_notifier", "false"});
                              // The value stays empty here; the real one goes into the secret
                              // store below, under the configuration's id, a colon and the
                              // variable's name.
                              c.env_vars.push_back({"QV_TOKEN", "", true, true});
                          }});
        ASSERT_TRUE(secrets->set(configs[id] + ":QV_TOKEN", "s3cr3t-value"));
        auto p = project(id);
        ASSERT_TRUE(p);
        // The folder is known once the project has been added, so package.json cannot be written
        // any earlier.
        folder = p->path;
        write_file(folder / "package.json", package_json);
    }

    // Takes a project id, despite the parameter's name. After 20 s it records a failure and
    // returns the last state seen, which may still be running or be empty.
    model::ScriptRun finished(const std::string& pid) {
        model::ScriptRun out;
        EXPECT_TRUE(wait_until(
            [&] {
                auto r = engine->script_run(pid);
                // A failed query or a project without an action counts as not finished yet, so the
                // polling goes on.
                if (!r || !*r) return false;
                out = **r;
                return !out.running;
            },
            20000ms));
        return out;
    }
    std::vector<model::LogLine> lines() {
        auto b = engine->script_logs(id, {0, 9000, std::nullopt, std::nullopt});
        EXPECT_TRUE(b) << b.error().display();
        // A failed read has already been recorded as a failure; the empty list lets the caller
        // carry on.
        return b ? b->lines : std::vector<model::LogLine>{};
    }
    // Both stream and text must match exactly. The log is read afresh on each call, so this can be
    // used as a polling condition.
    bool has_line(std::string_view stream, std::string_view text) {
        for (const auto& l : lines())
            if (l.stream == stream && l.text == text) return true;
        return false;
    }

    std::string id;
    fs::path folder;
};

TEST_F(ScriptsTest, RunsTheScriptThroughNpmAndRecordsItsEnd) {
    // The blanks and the line break around the name are trimmed before it is checked, so the
    // snapshot says "hello".
    auto r = engine->exec_script(id, std::nullopt, "  hello\n", std::nullopt);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->script, "hello");
    EXPECT_TRUE(r->running);
    auto end = finished(id);
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_EQ(end.error_message, "");
    EXPECT_FALSE(end.finished_at.empty());
    // Output is polled for even after the end is recorded, since the last lines may reach the log
    // later than the end does.
    ASSERT_TRUE(wait_until([&] { return has_line("stdout", "hi-out") && has_line("stderr", "hi-err"); }));
    auto ls = lines();
    ASSERT_FALSE(ls.empty());
    EXPECT_EQ(ls[0].seq, 1u);
    EXPECT_EQ(ls[0].stream, "system");
    EXPECT_TRUE(ls[0].text.starts_with("执行: ")) << ls[0].text;
    EXPECT_NE(ls[0].text.find("hello"), std::string::npos);
    EXPECT_TRUE(has_line("system", "进程已退出，退出码 0"));
}

TEST_F(ScriptsTest, AFailingScriptGivesItsExitCode) {
    ASSERT_TRUE(engine->exec_script(id, std::nullopt, "fail", std::nullopt));
    auto end = finished(id);
    // npm passes the script's own exit code on, and the message repeats the number.
    EXPECT_EQ(end.exit_code, 2);
    EXPECT_EQ(end.error_message, "退出码 2");
    EXPECT_TRUE(has_line("system", "进程已退出，退出码 2"));
}

TEST_F(ScriptsTest, CancelStopsTheWholeGroupAndRecordsCancelled) {
    // The 30 s sleep keeps this action running while the second one is refused and the cancel
    // arrives.
    ASSERT_TRUE(engine->exec_script(id, std::nullopt, "nap", std::nullopt));
    // A second action of the same project waits for the first.
    auto again = engine->exec_script(id, std::nullopt, "hello", std::nullopt);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, ErrorKind::Conflict);
    EXPECT_EQ(again.error().message, "已有动作在执行");

    std::this_thread::sleep_for(300ms);  // let npm start its shell
    auto c = engine->cancel_script(id);
    ASSERT_TRUE(c) << c.error().display();
    auto end = finished(id);
    EXPECT_EQ(end.error_message, "已取消");
    // A cancelled action has no exit code; its message tells it apart from a script that failed by
    // itself.
    EXPECT_FALSE(end.exit_code.has_value());
    EXPECT_TRUE(has_line("system", "正在取消"));
    EXPECT_TRUE(has_line("system", "已取消"));

    // Cancelling when nothing runs is an error, unlike stopping a run that has already stopped.
    auto late = engine->cancel_script(id);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message, "没有正在执行的动作");

    // After the end a new action replaces the old one and numbering restarts.
    ASSERT_TRUE(engine->exec_script(id, std::nullopt, "hello", std::nullopt));
    finished(id);
    auto ls = lines();
    ASSERT_FALSE(ls.empty());
    EXPECT_EQ(ls[0].seq, 1u);
    // A leftover line of the cancelled action would show that the two logs had been mixed.
    for (const auto& l : ls) EXPECT_NE(l.text, "正在取消");
}

TEST_F(ScriptsTest, VersionIsWrittenBeforeAPackagingScript) {
    auto refused = engine->exec_script(id, std::nullopt, "dev", "2.0.0");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "只有打包命令可以在执行前设置版本");
    auto missing = engine->exec_script(id, std::nullopt, "nosuch", "2.0.0");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "脚本 nosuch 不在 package.json 的 scripts 中");
    // Both refusals come before the file is touched, so the old version is still there.
    EXPECT_NE(read_all(folder / "package.json").find("\"1.0.0\""), std::string::npos);

    ASSERT_TRUE(engine->exec_script(id, std::nullopt, "build", "2.0.0"));
    // Read without waiting for the script: the version is in the file by the time exec_script
    // returns.
    EXPECT_NE(read_all(folder / "package.json").find("\"2.0.0\""), std::string::npos);
    finished(id);
    auto ls = lines();
    ASSERT_GE(ls.size(), 2u);
    EXPECT_TRUE(ls[0].text.starts_with("版本已设为 2.0.0：")) << ls[0].text;
    EXPECT_NE(ls[0].text.find("package.json"), std::string::npos);
    EXPECT_TRUE(ls[1].text.starts_with("执行: ")) << ls[1].text;
}

TEST_F(ScriptsTest, SecretValuesAreMasked) {
    ASSERT_TRUE(engine->exec_script(id, std::nullopt, "leak", std::nullopt));
    finished(id);
    // "token=s3cr3t-value" has to arrive as "token=***". Waiting for that line first makes sure
    // the search below runs over a log that holds the output.
    ASSERT_TRUE(wait_until([&] { return has_line("stdout", "token=***"); }));
    for (const auto& l : lines()) EXPECT_EQ(l.text.find("s3cr3t-value"), std::string::npos);
}

TEST_F(ScriptsTest, WithoutAnActionThereIsNothingToWatch) {
    auto run = engine->script_run(id);
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->has_value());
    auto b0 = engine->script_logs(id, {0, 100, std::nullopt, std::nullopt});
    ASSERT_TRUE(b0);
    EXPECT_TRUE(b0->lines.empty());
    EXPECT_FALSE(b0->reset);
    EXPECT_EQ(b0->last_seq, 0u);
    auto b5 = engine->script_logs(id, {5, 100, std::nullopt, std::nullopt});
    ASSERT_TRUE(b5);
    // With no action the last number is 0. A reader at 0 is up to date, but one at 5 holds a
    // position from some other log and is told to start over.
    EXPECT_TRUE(b5->reset);
    auto c = engine->cancel_script(id);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().message, "没有正在执行的动作");
}

// Trimming comes before the line break check, so a break inside the name is refused and one around
// it is not. Length counts characters, not bytes: 200 three-byte characters pass, and one more
// letter is too long. The full-width space counts as blank, and the NUL case needs its explicit
// length, or the string would end at "a".
TEST_F(ScriptsTest, ScriptNamesAreChecked) {
    std::string max(200, 'a'), over(201, 'a');
    std::string wide;
    for (int i = 0; i < 200; ++i) wide += "名";
    struct Case {
        std::string script;
        std::string message;  // empty: the name passes the checks
    } cases[] = {
        {"   ", "请指定 package.json 中的脚本"},
        {"\u3000\t", "请指定 package.json 中的脚本"},
        {"a\nb", "脚本不能包含换行"},
        {"a\rb", "脚本不能包含换行"},
        {std::string("a\0b", 3), "脚本不能包含换行"},
        {over, "脚本名过长"},
        {wide + "x", "脚本名过长"},
        // These pass the name checks and fail later: not in package.json.
        {max, ""},
        {"\n" + wide + "\n", ""},
    };
    for (const auto& c : cases) {
        // No case gets as far as running: names that pass the checks are refused because
        // package.json does not list them.
        auto r = engine->exec_script(id, std::nullopt, c.script, "1.0.1");
        ASSERT_FALSE(r);
        if (c.message.empty()) {
            EXPECT_TRUE(r.error().message.starts_with("脚本 ")) << r.error().message;
        } else {
            EXPECT_EQ(r.error().message, c.message);
            EXPECT_EQ(r.error().kind, ErrorKind::Invalid);
        }
    }
}

TEST_F(ScriptsTest, OnlyNodeProjectsRunScripts) {
    std::string jar = add_project({.name = "j", .build_type = "maven"});
    // "build" exists in the Node project's package.json, but the build type decides, so the script
    // name does not help here.
    auto r = engine->exec_script(jar, std::nullopt, "build", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "只有 Node 项目可以执行脚本");
    auto unknown = engine->exec_script("nope", std::nullopt, "build", std::nullopt);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind, ErrorKind::NotFound);
}

TEST_F(ScriptsTest, ClosingRefusesNewActions) {
    engine->shutdown();
    auto r = engine->exec_script(id, std::nullopt, "hello", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "应用正在退出");
}

TEST_F(ScriptsTest, ShutdownCancelsRunningActions) {
    ASSERT_TRUE(engine->exec_script(id, std::nullopt, "nap", std::nullopt));
    std::this_thread::sleep_for(300ms);
    engine->shutdown();
    auto r = engine->script_run(id);
    // No polling here: shutdown returns after the cancelled action has ended and its result is
    // recorded.
    ASSERT_TRUE(r && *r);
    EXPECT_FALSE((*r)->running);
    EXPECT_EQ((*r)->error_message, "已取消");
}

}  // namespace
}  // namespace quorvane_core::engine::testing
