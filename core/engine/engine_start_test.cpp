// Starting runs, readiness, exits and refusals, with real child processes.

#include <vector>

#include "engine/test_engine.hpp"
#include "testing/http_server.hpp"

namespace quorvane_core::engine::testing {
namespace {

using model::RunStatus;

// These tests start real child processes through Engine::start and follow them until they are
// ready, exit, or are stopped. Most children are shell scripts run by a fake java, while the last
// two tests build a jar and use a real JVM. State is looked at in three places: the engine's own
// status, the stored row and the run's log. A child's output and exit arrive on their own time, so
// tests poll with wait_until before they check exact values. Where an engine is reopened, the old
// one is shut down and released first.
[[maybe_unused]] auto* const env = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

TEST_F(EngineTest, StartsRunsAndStopsPolitely) {
    open_engine();
    std::string id = add_project({.script = "echo hello; exec sleep 30"});
    auto snap = engine->start(id, std::nullopt, std::nullopt);
    ASSERT_TRUE(snap) << snap.error().display();
    EXPECT_EQ(snap->status, RunStatus::Running);  // the process rule: running at once
    ASSERT_TRUE(snap->pid);
    EXPECT_TRUE(snap->alive);
    EXPECT_EQ(snap->instance_id.size(), 32u);
    EXPECT_TRUE(wait_until([&] { return log_has(id, "hello"); }));
    EXPECT_TRUE(log_has(id, "启动: java -jar "));
    auto row = stored_row(id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, RunStatus::Running);
    EXPECT_FALSE(row->os_start.empty());
    EXPECT_TRUE(row->owned);

    auto t0 = std::chrono::steady_clock::now();
    auto stopped = engine->stop(id);
    ASSERT_TRUE(stopped) << stopped.error().display();
    // exec makes the sleep take the shell's place, and it dies of SIGTERM at once, far inside the
    // 5 s that stop waits before it kills.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    EXPECT_EQ(stopped->status, RunStatus::Stopped);
    EXPECT_FALSE(stopped->alive);
    EXPECT_FALSE(stopped->stopped_at.empty());
    EXPECT_TRUE(log_has(id, "正在停止本次启动的进程"));
    EXPECT_TRUE(log_has(id, "已停止") || log_has(id, "进程已退出"));
    EXPECT_EQ(stored_row(id)->status, RunStatus::Stopped);
    // Stopping a stopped run changes nothing.
    auto again = engine->stop(id);
    ASSERT_TRUE(again);
    // An unchanged stop time shows that the second stop did not write the record again.
    EXPECT_EQ(again->stopped_at, stopped->stopped_at);
    // The run's log file holds its lines.
    fs::path file = data / "logs" / id / (snap->instance_id + ".log");
    std::ifstream in(file);
    std::string body((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(body.find("[stdout] hello\n"), std::string::npos);
    // The log, the database and its journal are the user's alone, whatever the umask.
    for (const fs::path& p : {file, db(), fs::path(db().string() + "-wal")}) {
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
        // st_mode also holds the file type, so the mask leaves just the permission bits: read and
        // write for the owner, nothing for others.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
    }
}

// A full disk fails every write of the run records; the run that fills it
// must still be stoppable, and its record is repaired at the next opening.
TEST_F(EngineTest, StopEndsTheGroupWhenItsRecordCannotBeWritten) {
    open_engine();
    // The background sleep is a second member of the process group. Ending the direct child alone
    // would leave it running.
    std::string id = add_project({.script = "(exec sleep 30) & echo ready; exec sleep 30"});
    auto snap = engine->start(id, std::nullopt, std::nullopt);
    ASSERT_TRUE(snap) << snap.error().display();
    ASSERT_TRUE(wait_until([&] { return log_has(id, "ready"); }));
    // An ASSERT inside this lambda ends the lambda, not the test.
    auto full = [&](const char* sql) {
        auto r = raw(direct_store()).exec(sql);
        ASSERT_TRUE(r) << r.error().display();
    };
    // Three triggers, full_INSERT, full_UPDATE and full_DELETE, make each kind of write to
    // run_instance fail with the text of a full disk, while reads still work.
    for (const char* op : {"INSERT", "UPDATE", "DELETE"})
        full((std::string("CREATE TRIGGER full_") + op + " BEFORE " + op +
              " ON run_instance BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END")
                 .c_str());

    auto stopped = engine->stop(id);
    ASSERT_TRUE(stopped) << stopped.error().display();
    EXPECT_EQ(stopped->status, RunStatus::Stopped);
    // Polled, because the background member may take a moment longer to vanish than the child that
    // stop waited for.
    EXPECT_TRUE(wait_until([&] { return !process::ProcTable().group_alive(*snap->pid); }));
    // The engine's memory and the database now disagree: Stopped here, still Running in the row.
    EXPECT_EQ(status_of(id).status, RunStatus::Stopped);
    EXPECT_EQ(stored_row(id)->status, RunStatus::Running);  // as the full disk left it

    // The triggers must go before the reopening, or the repair of the record would fail as well.
    for (const char* op : {"INSERT", "UPDATE", "DELETE"}) full((std::string("DROP TRIGGER full_") + op).c_str());
    engine->shutdown();
    engine.reset();
    open_engine();
    // The new engine finds a row that says Running for a process that is gone, and settles it as
    // Stopped.
    EXPECT_EQ(status_of(id).status, RunStatus::Stopped);
}

// One child script, the readiness rule it runs under, and the state it must settle in.
struct ReadinessCase {
    const char* name;
    std::string script;
    const char* ready_mode;
    RunStatus want;
    // The expected error_message; empty means that the run reports no error.
    std::string message;
    // Empty when there is no exit code to expect: the child is still running, or a signal killed
    // it.
    std::optional<int32_t> code;
    // True when the child ends by itself. The test then also waits for it to be gone and checks
    // the exit line, the stop time and the stored code.
    bool exits;
};

// The same exit means different things under the two rules. Under spring-log an "exit 1" before
// the started line is StartFailed; under process the run is Running from the start, so "exit 3"
// gives Stopped with a message, and "exit 0" or a kill gives Stopped without one. A failure line's
// own text takes precedence over the exit message, is trimmed, and has secrets replaced by ***.
// Once a run counts as running, a failure line no longer changes its status.
TEST_F(EngineTest, ReadinessExitCodesAndMessages) {
    const ReadinessCase cases[] = {
        {"started line", "sleep 0.2; echo 'Started Demo in 1.5 seconds'; exec sleep 30", "spring-log",
         RunStatus::Running, "", std::nullopt, false},
        {"failure after running", "echo 'APPLICATION FAILED TO START'; exec sleep 30", "process", RunStatus::Running,
         "", std::nullopt, false},
        {"failure line masked", "echo '  APPLICATION FAILED TO START with secretvalue  '; exec sleep 30", "spring-log",
         RunStatus::StartFailed, "APPLICATION FAILED TO START with ***", std::nullopt, false},
        {"build failure", "echo '[ERROR] BUILD FAILURE'; sleep 0.2; exit 1", "spring-log", RunStatus::StartFailed,
         "[ERROR] BUILD FAILURE", 1, true},
        {"exit while starting", "exit 1", "spring-log", RunStatus::StartFailed, "进程在启动完成前退出，退出码 1", 1,
         true},
        {"killed while starting", "kill -KILL $$", "spring-log", RunStatus::StartFailed, "进程在启动完成前退出",
         std::nullopt, true},
        {"abnormal exit", "sleep 0.1; exit 3", "process", RunStatus::Stopped, "进程异常退出，退出码 3", 3, true},
        {"clean exit", "sleep 0.1; exit 0", "process", RunStatus::Stopped, "", 0, true},
        {"killed running", "sleep 0.1; kill -KILL $$", "process", RunStatus::Stopped, "", std::nullopt, true},
    };
    open_engine();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string id = add_project({.script = c.script, .tweak = [&](model::RunConfig& cfg) {
                                          cfg.ready_mode = c.ready_mode;
                                          // The secret is set in each case, so the search for it
                                          // in the log below covers them all.
                                          cfg.env_vars = {{"TOKEN", "", true, false}};
                                      }});
        ASSERT_TRUE(secrets->set(configs[id] + ":TOKEN", "secretvalue"));
        auto snap = engine->start(id, std::nullopt, std::nullopt);
        ASSERT_TRUE(snap) << snap.error().display();
        bool settled = wait_until([&] {
            auto s = status_of(id);
            // The status alone is not enough for a child that exits: the build failure case is
            // StartFailed at its error line, 0.2 s before the process ends and its code is known.
            return s.status == c.want && (!c.exits || !s.alive);
        });
        ASSERT_TRUE(settled) << model::to_text(status_of(id).status);
        if (c.exits) {
            EXPECT_TRUE(wait_until([&] { return log_has(id, "进程已退出"); }));
        }
        auto s = status_of(id);
        EXPECT_EQ(s.error_message, c.message);
        EXPECT_EQ(s.exit_code, c.code);
        // The row may be written a little after the status in memory changes, so it is polled.
        EXPECT_TRUE(wait_until([&] { return stored_row(id)->status == c.want; }));
        if (c.exits) {
            EXPECT_FALSE(s.stopped_at.empty());
            EXPECT_TRUE(wait_until([&] { return stored_row(id)->exit_code == c.code; }));
        }
        // A child killed by a signal has no code, so its exit line carries no number to look for.
        if (c.exits && c.code) {
            EXPECT_TRUE(log_has(id, "进程已退出，退出码 " + std::to_string(*c.code)));
        }
        EXPECT_FALSE(log_has(id, "secretvalue"));
        (void)engine->stop(id);
    }
}

TEST_F(EngineTest, FailedRunWithLiveProcessBlocksAndStops) {
    open_engine();
    std::string id = add_project({.script = "echo 'APPLICATION FAILED TO START'; exec sleep 30",
                                  .tweak = [](model::RunConfig& c) { c.ready_mode = "spring-log"; }});
    ASSERT_TRUE(engine->start(id, std::nullopt, std::nullopt));
    ASSERT_TRUE(wait_until([&] { return status_of(id).status == RunStatus::StartFailed; }));
    // StartFailed says that the start failed, not that the process is gone. While it lives, both a
    // new start and forget are refused.
    EXPECT_TRUE(status_of(id).alive);
    auto again = engine->start(id, std::nullopt, std::nullopt);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, ErrorKind::Conflict);
    EXPECT_EQ(again.error().display(), "该项目已在启动、运行或停止中");
    auto forgot = engine->forget(id);
    ASSERT_FALSE(forgot);
    EXPECT_EQ(forgot.error().display(), "项目仍在运行，请先停止");
    auto stopped = engine->stop(id);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->status, RunStatus::Stopped);
    // Stopping changes the status but keeps the reason for the failure.
    EXPECT_EQ(stopped->error_message, "APPLICATION FAILED TO START");
}

// A run of this start whose child has been reaped is never active again and
// is never signalled, whatever its status: its pid may name a stranger by now.
TEST_F(EngineTest, ReapedFailedRunIsNeverSignalledAgain) {
    open_engine();
    std::string id = add_project({.script = "echo 'APPLICATION FAILED TO START'; exit 0",
                                  .tweak = [](model::RunConfig& c) { c.ready_mode = "spring-log"; }});
    auto first = engine->start(id, std::nullopt, std::nullopt);
    ASSERT_TRUE(first);
    // Waits for the exit code rather than the status: StartFailed is already set by the printed
    // line, possibly before the child has been reaped.
    ASSERT_TRUE(wait_until([&] { return status_of(id).exit_code == 0; }));
    auto s = status_of(id);
    EXPECT_EQ(s.status, RunStatus::StartFailed);
    EXPECT_FALSE(s.alive);
    EXPECT_FALSE(instance(id)->is_active());
    auto stopped = engine->stop(id);
    ASSERT_TRUE(stopped);
    // With no process left, stop leaves StartFailed as it is, while a failed run that is still
    // alive becomes Stopped.
    EXPECT_EQ(stopped->status, RunStatus::StartFailed);
    // The line that announces stopping is missing, because there was nothing to signal.
    EXPECT_FALSE(log_has(id, "正在停止本次启动的进程"));
    auto second = engine->start(id, std::nullopt, std::nullopt);
    ASSERT_TRUE(second) << second.error().display();
    EXPECT_NE(second->instance_id, first->instance_id);
}

TEST_F(EngineTest, HttpReadinessWaitsForTwoHundred) {
    // The answers are given in order: two 404s leave the run starting, and the 204 on the third
    // request makes it ready.
    quorvane_core::testing::TestHttpServer server({404, 404, 204});
    open_engine([&] {
        auto o = options();
        o.probe_interval = 50ms;
        return o;
    }());
    std::string id = add_project({.tweak = [&](model::RunConfig& c) {
        c.ready_mode = "http";
        c.ready_url = server.url();
    }});
    auto snap = engine->start(id, std::nullopt, std::nullopt);
    ASSERT_TRUE(snap);
    // Under the http rule a fresh run is Starting, where the process rule would say Running at
    // once.
    EXPECT_EQ(snap->status, RunStatus::Starting);
    ASSERT_TRUE(wait_until([&] { return status_of(id).status == RunStatus::Running; }));
    EXPECT_GE(server.requests(), 3);
    EXPECT_TRUE(wait_until([&] { return stored_row(id)->status == RunStatus::Running; }));
}

TEST_F(EngineTest, AProbeThatCannotRunSaysWhyOnceAndKeepsTheRunStarting) {
    // Atomic because the engine probes from another thread while this one polls the count.
    std::atomic<int> probes{0};
    open_engine([&] {
        auto o = options();
        o.probe_interval = 20ms;
        o.http_probe = [&](const std::string&) -> Result<bool> {
            ++probes;
            // An error differs from false: false would mean that the service is not ready yet, an
            // error that the probe itself could not run.
            return fail(Error::io_text("libcurl.so.4 无法加载"));
        };
        return o;
    }());
    std::string id = add_project({.tweak = [&](model::RunConfig& c) {
        c.ready_mode = "http";
        // Nothing is sent to this address, since the probe above replaces the real one.
        c.ready_url = "http://127.0.0.1:9/";
    }});
    ASSERT_TRUE(engine->start(id, std::nullopt, std::nullopt));
    ASSERT_TRUE(wait_until([&] { return probes >= 3; }));
    EXPECT_EQ(status_of(id).status, RunStatus::Starting);
    auto page = engine->logs(id, {0, 800, std::nullopt, std::nullopt});
    ASSERT_TRUE(page);
    int said = 0;
    // The comparison adds 1 for a line that holds the text and 0 otherwise.
    for (const auto& l : page->lines) said += l.text.find("libcurl.so.4 无法加载") != std::string::npos;
    // At least three probes have failed by now, yet the reason is logged a single time.
    EXPECT_EQ(said, 1);
    // The probe counts into a local of this test, while the engine belongs to the fixture and
    // outlives it, so the run is stopped here.
    ASSERT_TRUE(engine->stop(id));
}

TEST_F(EngineTest, StopWhileStartingEndsTheProbe) {
    // A 503 is not a ready answer, so the run stays Starting and the probing goes on until the
    // stop.
    quorvane_core::testing::TestHttpServer server({503});
    open_engine([&] {
        auto o = options();
        o.probe_interval = 20ms;
        return o;
    }());
    std::string id = add_project({.tweak = [&](model::RunConfig& c) {
        c.ready_mode = "http";
        c.ready_url = server.url();
    }});
    ASSERT_TRUE(engine->start(id, std::nullopt, std::nullopt));
    ASSERT_TRUE(wait_until([&] { return server.requests() >= 2; }));
    ASSERT_TRUE(engine->stop(id));
    // A request already on its way gets 100 ms to arrive. The 150 ms that follow span about seven
    // probe intervals of 20 ms, so a probe that survived the stop would raise the count.
    std::this_thread::sleep_for(100ms);
    int seen = server.requests();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(server.requests(), seen);
}

TEST_F(EngineTest, StartRefusals) {
    open_engine();
    std::string id = add_project();
    auto missing = engine->start("nope", std::nullopt, std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "未找到项目");

    std::string other = add_project();
    // This configuration exists but belongs to the other project, which is a different refusal
    // from an id that is unknown.
    auto foreign = engine->start(id, configs[other], std::nullopt);
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().display(), "配置不属于该项目");
    auto unknown_cfg = engine->start(id, std::string_view("c-none"), std::nullopt);
    ASSERT_FALSE(unknown_cfg);
    EXPECT_EQ(unknown_cfg.error().kind, ErrorKind::NotFound);

    std::string secretless = add_project({.tweak = [](model::RunConfig& c) {
        // Marked as secret, but nothing is put into the store for it.
        c.env_vars = {{"API_KEY", "", true, false}};
    }});
    auto no_secret = engine->start(secretless, std::nullopt, std::nullopt);
    ASSERT_FALSE(no_secret);
    EXPECT_EQ(no_secret.error().display(), "环境变量 API_KEY 的秘密值不存在，请重新填写");

    // Two commas in a row leave an empty profile name between them.
    auto bad_profile = engine->start(id, std::nullopt, std::string_view("dev,,x"));
    ASSERT_FALSE(bad_profile);

    // The refused starts above left nothing behind that blocks the project, so this one goes
    // through.
    ASSERT_TRUE(engine->start(id, std::nullopt, std::nullopt));
    auto twice = engine->start(id, std::string_view(""), std::nullopt);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().display(), "该项目已在启动、运行或停止中");
}

// Each case opens a new engine whose search path is the test's bin folder, so the java found
// there, or its absence, decides the result. In the last case that java exits with 1 and would be
// refused; the start succeeds because the configured JDK home is used instead.
TEST_F(EngineTest, ToolChecksAndSpawnErrors) {
    struct Case {
        const char* name;
        std::string java;  // body of bin/java, empty: none at all
        std::function<void(model::RunConfig&)> tweak;
        // The expected refusal; empty means that the start must succeed.
        std::string want;
    };
    fs::path jdk = root / "jdk";
    write_file(jdk / "bin" / "java", "#!/bin/sh\nexit 0\n", true);
    fs::path plain = root / "plain-jdk";
    // Written without the execute bit, so the file is found but running it gives "Permission
    // denied".
    write_file(plain / "bin" / "java", "#!/bin/sh\nexit 0\n", false);
    const Case cases[] = {
        {"no java", "", {}, "未找到可用的 java。请安装 JDK，或在启动配置里填写 JDK 路径。"},
        {"broken java", "#!/bin/sh\nexit 1\n", {}, "JDK 无法执行: java -version"},
        {"java without x bit", "", [&](model::RunConfig& c) { c.java_home = plain.string(); },
         "检查 JDK 失败: Permission denied (os error 13)"},
        // The JDK home's java is checked (and then runs the "jar", ending at once).
        {"jdk home java", "#!/bin/sh\nexit 1\n", [&](model::RunConfig& c) { c.java_home = jdk.string(); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears whatever the fixture or the previous case put there.
        fs::remove_all(bin);
        fs::create_directories(bin);
        if (!c.java.empty()) write_file(bin / "java", c.java, true);
        // A case after the first still has the engine of the one before; on the first pass there
        // may be none.
        if (engine) engine->shutdown();
        engine.reset();
        auto o = options();
        o.env->app_path = bin.string();  // no system java to fall back on
        open_engine(o);
        std::string id = add_project({.script = "exit 0", .tweak = c.tweak});
        auto r = engine->start(id, std::nullopt, std::nullopt);
        if (c.want.empty()) {
            EXPECT_TRUE(r) << r.error().display();
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().display(), c.want);
            EXPECT_FALSE(stored_row(id));  // nothing was recorded
        }
    }
}

TEST_F(EngineTest, MavenRunsFindToolsThroughTheChildsPath) {
    auto o = options();
    o.env->app_path = bin.string();  // no system mvn to fall back on
    open_engine(o);
    std::string bare = add_project({.build_type = "maven"});
    auto missing = engine->start(bare, std::nullopt, std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(),
              "未找到启动程序 mvn。请安装对应构建工具，或在项目中加入可执行的 Wrapper。");

    // The engine above searches bin alone, so it is replaced by one with the default options.
    engine->shutdown();
    engine.reset();
    open_engine();
    // A Maven home puts its bin folder first in the child's PATH only; the
    // helper the fake mvn calls lives nowhere else.
    fs::path home = root / "maven";
    // mvn-helper is called without a path, so the script works only if the child's PATH contains
    // this folder.
    write_file(home / "bin" / "mvn", "#!/bin/sh\nexec mvn-helper\n", true);
    write_file(home / "bin" / "mvn-helper", "#!/bin/sh\necho \"helper on $MAVEN_HOME\"\nexec sleep 30\n", true);
    std::string with_home = add_project({.build_type = "maven", .tweak = [&](model::RunConfig& c) {
        c.maven_home = home.string();
        c.ready_mode = "process";
    }});
    auto r = engine->start(with_home, std::nullopt, std::nullopt);
    ASSERT_TRUE(r) << r.error().display();
    // This one line proves two things: the helper was found through PATH, and MAVEN_HOME names the
    // configured folder.
    EXPECT_TRUE(wait_until([&] { return log_has(with_home, "helper on " + home.string()); }));
    EXPECT_EQ(status_of(with_home).status, RunStatus::Running);
}

TEST_F(EngineTest, RestartReplacesTheRunAndTrimsOldLogs) {
    open_engine();
    std::string id = add_project();
    auto first = engine->start(id, std::nullopt, std::nullopt);
    ASSERT_TRUE(first);
    auto second = engine->restart(id, std::nullopt, std::nullopt);
    ASSERT_TRUE(second) << second.error().display();
    EXPECT_NE(second->instance_id, first->instance_id);
    EXPECT_EQ(second->status, RunStatus::Running);
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(data / "logs" / id)) files.push_back(e.path().filename().string());
    // The comparison covers the whole folder: the first run's log is gone and the new run's file
    // is the sole one left.
    EXPECT_EQ(files, std::vector<std::string>{second->instance_id + ".log"});
    // Restarting a stopped project simply starts it.
    ASSERT_TRUE(engine->stop(id));
    auto third = engine->restart(id, std::nullopt, std::nullopt);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, RunStatus::Running);
}

TEST_F(EngineTest, AutostartAndShutdown) {
    open_engine();
    // Started by hand before the autostart pass, which must not report a project that already runs
    // as a problem.
    std::string running = add_project({.name = "alpha", .autostart = true});
    // Its jar does not exist, so its start fails and gives the one problem, which begins with the
    // project's name.
    std::string broken = add_project({.name = "beta", .autostart = true, .tweak = [](model::RunConfig& c) {
        c.jar_path = c.jar_path + ".missing";
    }});
    std::string manual = add_project({.name = "gamma"});
    ASSERT_TRUE(engine->start(running, std::nullopt, std::nullopt));
    auto problems = engine->start_autostart_projects();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_TRUE(problems[0].starts_with("beta：")) << problems[0];
    // Not marked for autostart, so the pass leaves it alone.
    EXPECT_EQ(status_of(manual).status, RunStatus::Idle);

    ASSERT_TRUE(engine->start(manual, std::nullopt, std::nullopt));
    auto t0 = std::chrono::steady_clock::now();
    // Told after each run it stopped (how the desktop shows a long shut-down
    // still moving): the runs stopped by then, at each call.
    std::vector<int> stopped_at_progress;
    // The callback asks the engine for statuses in the middle of the shutdown, so it must be
    // called without holding a lock that status() needs.
    engine->shutdown_with_progress([&] {
        int n = 0;
        for (const auto& id : {running, manual}) n += status_of(id).status == RunStatus::Stopped;
        stopped_at_progress.push_back(n);
    });
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    // Two runs are alive, so there are two calls: one run is stopped at the first and both at the
    // second. The project that failed to start adds no call.
    EXPECT_EQ(stopped_at_progress, (std::vector<int>{1, 2}));
    EXPECT_EQ(status_of(running).status, RunStatus::Stopped);
    EXPECT_EQ(status_of(manual).status, RunStatus::Stopped);
    // After the shutdown the engine object still answers status queries but refuses new starts.
    auto refused = engine->start(manual, std::nullopt, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "应用正在退出");
}

// The one slow test: SIGKILL after 5 s for a group member that ignores SIGTERM.
TEST_F(EngineTest, StopKillsWhatIgnoresTermAndLeavesNoMember) {
    open_engine();
    // An ignored signal stays ignored across exec, so the background sleep outlives SIGTERM just
    // as the shell does. "ready" is printed after the shell has set its own trap, so the stop
    // cannot come before that.
    std::string id = add_project({.script = "(trap '' TERM; exec sleep 100) & trap '' TERM; echo ready; sleep 100"});
    auto snap = engine->start(id, std::nullopt, std::nullopt);
    ASSERT_TRUE(snap);
    ASSERT_TRUE(wait_until([&] { return log_has(id, "ready"); }));
    auto t0 = std::chrono::steady_clock::now();
    auto stopped = engine->stop(id);
    auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_TRUE(stopped);
    // The lower bound shows that the members got their 5 s, with 100 ms of slack for timing. The
    // upper one leaves room for the kill and for slow machines.
    EXPECT_GE(took, 4900ms);
    EXPECT_LT(took, 7500ms);
    EXPECT_EQ(stopped->status, RunStatus::Stopped);
    // Checked without polling: when stop returns, the whole group must be gone.
    EXPECT_FALSE(process::ProcTable().group_alive(*snap->pid));
}

}  // namespace
}  // namespace quorvane_core::engine::testing

namespace quorvane_core::engine::testing {
namespace {

// Builds `dir/app.jar` from one class Main with the machine's JDK.
void build_jar(const fs::path& dir, const std::string& main_java) {
    write_file(dir / "Main.java", main_java);
    // The folder is put in single quotes for the shell, so its path must not contain one. The e in
    // cfe names Main as the entry point, which java -jar needs.
    std::string cmd = "cd '" + dir.string() + "' && javac Main.java && jar cfe app.jar Main Main.class";
    // A failed ASSERT returns from this helper alone, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

// A real JVM: a tiny jar built here, ready by its started line, stopped politely.
TEST_F(EngineTest, RealJarRunsUntilStopped) {
    fs::path src = root / "src";
    ASSERT_NO_FATAL_FAILURE(build_jar(src,
        "public class Main { public static void main(String[] a) throws Exception {\n"
        "  System.out.println(\"Started Demo in 0.1 seconds (JVM running for 0.2)\");\n"
        "  System.err.println(\"to stderr\");\n"
        "  Thread.sleep(60000); } }\n"));
    auto o = options();
    o.env->app_path = "/usr/bin:/bin";  // the real java
    open_engine(o);
    std::string id = add_project({.spring_boot = true});
    fs::path folder = project(id)->path;
    // Without overwrite_existing the copy throws if the project folder already has an app.jar.
    fs::copy_file(src / "app.jar", folder / "app.jar", fs::copy_options::overwrite_existing);
    auto snap = engine->start(id, std::nullopt, std::nullopt);
    ASSERT_TRUE(snap) << snap.error().display();
    // The limit is 20 s because a JVM takes far longer to start than a shell script.
    ASSERT_TRUE(wait_until([&] { return status_of(id).status == model::RunStatus::Running; }, 20s));
    EXPECT_TRUE(wait_until([&] { return log_has(id, "to stderr"); }));
    // The stream filter ignores case: "STDERR" finds lines whose stream is "stderr".
    auto err = engine->logs(id, {0, 10, "STDERR", std::nullopt});
    ASSERT_TRUE(err);
    ASSERT_EQ(err->lines.size(), 1u);
    EXPECT_EQ(err->lines[0].stream, "stderr");
    auto stopped = engine->stop(id);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->status, model::RunStatus::Stopped);
    EXPECT_FALSE(process::ProcTable().group_alive(*snap->pid));
}

// The configuration's relative jar and working folder name places in the
// project, wherever the engine itself runs: here from "/", as a desktop
// started at login may.
TEST_F(EngineTest, RelativeJarAndFolderAreTheProjects) {
    fs::path src = root / "src";
    ASSERT_NO_FATAL_FAILURE(build_jar(src,
        "public class Main { public static void main(String[] a) throws Exception {\n"
        "  System.out.println(\"Started in \" + System.getProperty(\"user.dir\"));\n"
        "  Thread.sleep(60000); } }\n"));
    auto o = options();
    o.env->app_path = "/usr/bin:/bin";  // the real java
    open_engine(o);
    std::string id = add_project({.tweak = [](model::RunConfig& c) {
        // The blanks around the path must be trimmed, or no such file would be found.
        c.jar_path = " target/app.jar ";
        // Leads through target and back out to conf, so target has to exist too before the path
        // can be resolved.
        c.working_directory = "target/../conf";
    }});
    fs::path folder = project(id)->path;
    fs::create_directories(folder / "target");
    fs::create_directories(folder / "conf");
    fs::copy_file(src / "app.jar", folder / "target/app.jar");

    // Puts the working directory back on every way out of the test, including an early return from
    // a failed ASSERT, since it is shared by the whole process.
    struct Cwd {
        fs::path was = fs::current_path();
        ~Cwd() { fs::current_path(was); }
    } restore;
    // From here a relative path resolved against the engine's own directory would point to
    // /target/app.jar, which is not the jar copied above.
    fs::current_path("/");
    auto snap = engine->start(id, std::nullopt, std::nullopt);
    ASSERT_TRUE(snap) << snap.error().display();
    // user.dir is the directory the JVM was started in, so this line shows where the child really
    // ran.
    EXPECT_TRUE(wait_until([&] { return log_has(id, "Started in " + (folder / "conf").string()); }, 20s))
        << ::testing::PrintToString(log_texts(id));
    // The logged command holds the full path of the jar, already trimmed and joined to the
    // project's folder.
    EXPECT_TRUE(log_has(id, "-jar " + (folder / "target/app.jar").string()));
    ASSERT_TRUE(engine->stop(id));
}

}  // namespace
}  // namespace quorvane_core::engine::testing
