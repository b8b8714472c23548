// Runs left by an earlier start of the application: adoption, unknown
// records, ended processes, and the stops and status checks of such runs.

#include <sys/wait.h>

#include "engine/test_engine.hpp"
#include "model/time.hpp"
#include "platform/spawn.hpp"

namespace quorvane_core::engine::testing {
namespace {

using model::RunStatus;

// The /proc seam with a switch that makes every start marker unreadable.
class SwitchableProcs : public process::ProcTable {
public:
    // Only the marker is overridden; the other queries are inherited. A process can therefore be
    // seen as running while its identity cannot be proven.
    std::string marker(uint32_t pid) const override { return hide ? std::string() : ProcTable::marker(pid); }
    // Atomic because the test flips it while an open engine may be reading it from another thread.
    std::atomic<bool> hide{false};
};

// "Old runs" are children of the test in their own group, reaped by the test
// (PID 1 here never reaps orphans, and a zombie would look alive to kill 0).
class ReconcileTest : public EngineTest {
protected:
    // The engine goes first, then the groups are killed (a negative pid addresses a group), and
    // only then are the reapers joined. Joining before the kill would wait until each sleep runs
    // out. Some groups are already gone by then, so the result of kill is ignored.
    void TearDown() override {
        EngineTest::TearDown();
        for (pid_t p : olds) ::kill(-p, SIGKILL);
        for (auto& t : reapers) t.join();
    }
    // Starts a child and at once a thread that waits for it, so the child leaves the process table
    // as soon as it ends. olds and reapers grow together, one entry each per call.
    pid_t old_run(const std::string& program = "/bin/sleep", std::vector<std::string> args = {"30"}) {
        platform::SpawnOptions o;
        o.program = program;
        o.args = std::move(args);
        auto c = platform::spawn(o);
        EXPECT_TRUE(c) << c.error().display();
        olds.push_back(c->pid);
        reapers.emplace_back([pid = c->pid] { (void)platform::wait_child(pid); });
        return c->pid;
    }
    // Gives a pid that has already been reaped: joining the thread waits for the end of /bin/true.
    // Both entries are then dropped, so that TearDown does not signal a number the system may have
    // handed out again.
    pid_t dead_pid() {
        pid_t p = old_run("/bin/true", {});
        reapers.back().join();
        reapers.pop_back();
        olds.pop_back();
        return p;
    }
    // Builds a record as an earlier start would have left it. A pid of 0 leaves the field unset.
    // The configuration is looked up in configs, so the project has to be added first. Every
    // record starts out owned, which lets the tests see when the engine takes that away.
    model::InstanceRow row(const std::string& project, uint32_t pid, std::string marker, RunStatus status,
                           std::string message = {}) {
        model::InstanceRow r;
        r.project_id = project;
        r.instance_id = new_id().value();
        r.config_id = configs[project];
        if (pid) r.pid = pid;
        r.os_start = std::move(marker);
        r.status = status;
        r.started_at = model::now_rfc3339();
        r.error_message = std::move(message);
        r.owned = true;
        return r;
    }
    // Writes through a store of its own, so an engine that is already open is not told about the
    // record.
    void put(const model::InstanceRow& r) {
        auto s = direct_store();
        ASSERT_TRUE(s.upsert_instance(r));
    }
    // Uses a fresh table, so the answer does not depend on what a SwitchableProcs hides.
    bool process_alive(pid_t p) { return process::ProcTable().running(static_cast<uint32_t>(p)); }

    std::vector<pid_t> olds;
    std::vector<std::thread> reapers;
};

// Seven records are prepared before the engine opens: three whose process is gone or was never
// noted, and four that point at the same live process and differ only in marker, status and
// message.
TEST_F(ReconcileTest, OpeningAdoptsMarksUnknownAndClosesRecords) {
    pid_t live = old_run();
    uint32_t lp = static_cast<uint32_t>(live);
    // The marker ties a pid to one particular process; a pid alone proves nothing, since the
    // system reuses the numbers.
    std::string marker = process::ProcTable().marker(lp);
    ASSERT_FALSE(marker.empty());
    pid_t gone = dead_pid();

    std::string ended = add_project(), ended_starting = add_project(), ended_msg = add_project();
    std::string adopted = add_project(), failed = add_project(), reused = add_project(), old_form = add_project();
    // The message decides what is shown after the end: the adoption notice gives way to the text
    // about the missing process, while the reused-pid text two records below is kept.
    put(row(ended, gone, "m", RunStatus::Running, std::string(adopted_notice)));
    put(row(ended_starting, gone, "m", RunStatus::Starting));
    put(row(ended_msg, 0, "", RunStatus::Unknown, std::string(reused_pid_text)));
    // Stored as Unknown, yet the marker matches, so opening raises it to Running.
    auto adopted_row = row(adopted, lp, marker, RunStatus::Unknown);
    put(adopted_row);
    put(row(failed, lp, marker, RunStatus::StartFailed, "APPLICATION FAILED TO START"));
    // One character off is enough to count as another process.
    put(row(reused, lp, marker + "x", RunStatus::Running));
    // A record without a marker can never be matched, so it ends up Unknown although the pid is
    // alive.
    put(row(old_form, lp, "", RunStatus::Running));
    // The adopted run's former log file continues.
    write_file(data / "logs" / adopted / (adopted_row.instance_id + ".log"), "earlier line\n");

    open_engine();
    struct Want {
        std::string id;
        RunStatus status;
        std::string message;
        bool in_memory;
    } wants[] = {
        {ended, RunStatus::Stopped, "进程已不存在", false},
        {ended_starting, RunStatus::StartFailed, "进程已不存在", false},
        {ended_msg, RunStatus::Stopped, std::string(reused_pid_text), false},
        {adopted, RunStatus::Running, std::string(adopted_notice), true},
        {failed, RunStatus::StartFailed, "APPLICATION FAILED TO START", true},
        {reused, RunStatus::Unknown, std::string(reused_pid_text), true},
        {old_form, RunStatus::Unknown, std::string(reused_pid_text), true},
    };
    for (const auto& w : wants) {
        SCOPED_TRACE(w.id);
        // Ended records are only corrected in the store and get no instance in memory; their
        // status is answered all the same.
        EXPECT_EQ(instance(w.id) != nullptr, w.in_memory);
        auto s = status_of(w.id);
        EXPECT_EQ(s.status, w.status);
        EXPECT_EQ(s.error_message, w.message);
        auto r = stored_row(w.id);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, w.status);
        // Ownership is withdrawn from exactly the records that could not be proven.
        EXPECT_EQ(r->owned, w.status != RunStatus::Unknown);
        if (!w.in_memory) {
            EXPECT_FALSE(r->stopped_at.empty());
        }
    }
    EXPECT_TRUE(status_of(adopted).alive);
    EXPECT_TRUE(log_has(reused, reused_pid_text));
    // Read from disk: the old line must still come first, with the notice added after it rather
    // than the file started anew.
    std::ifstream in(data / "logs" / adopted / (adopted_row.instance_id + ".log"));
    std::string body((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(body.starts_with("earlier line\n"));
    EXPECT_NE(body.find(std::string("[system] ") + std::string(adopted_notice)), std::string::npos);

    // Unknown runs are never signalled: stop and restart refuse, start too.
    auto stop = engine->stop(reused);
    ASSERT_FALSE(stop);
    EXPECT_EQ(stop.error().display(), "无法确认进程归属，已拒绝停止。可以清除这条记录，但不会结束该进程。");
    auto restart = engine->restart(old_form, std::nullopt, std::nullopt);
    ASSERT_FALSE(restart);
    EXPECT_EQ(restart.error().display(), "无法确认已有进程归属，已拒绝重启。请先清除运行记录。");
    auto start = engine->start(old_form, std::nullopt, std::nullopt);
    ASSERT_FALSE(start);
    EXPECT_EQ(start.error().display(), "已有一条无法确认归属的运行记录。请先清除记录。");
    // Forgetting removes the record and nothing else, so the process has to be alive afterwards.
    auto forgot = engine->forget(reused);
    ASSERT_TRUE(forgot) << forgot.error().display();
    EXPECT_EQ(forgot->status, RunStatus::Idle);
    EXPECT_FALSE(stored_row(reused));
    EXPECT_TRUE(process_alive(live));

    // The proven run is stopped as a group, process and all.
    auto stopped = engine->stop(adopted);
    ASSERT_TRUE(stopped) << stopped.error().display();
    EXPECT_EQ(stopped->status, RunStatus::Stopped);
    // The child disappears only once the reaper thread has collected it, hence the wait.
    EXPECT_TRUE(wait_until([&] { return !process_alive(live); }));
    EXPECT_EQ(stored_row(adopted)->status, RunStatus::Stopped);
}

TEST_F(ReconcileTest, AdoptedRunEndNoticedByStatus) {
    pid_t live = old_run();
    uint32_t lp = static_cast<uint32_t>(live);
    std::string id = add_project();
    // The marker is genuine, so a record left in Starting comes back as Running.
    put(row(id, lp, process::ProcTable().marker(lp), RunStatus::Starting));
    open_engine();
    EXPECT_EQ(status_of(id).status, RunStatus::Running);
    ::kill(live, SIGTERM);
    // Until it is reaped the child would still look alive, and the status check would find nothing
    // changed.
    ASSERT_TRUE(wait_until([&] { return !process_alive(live); }));
    auto s = status_of(id);
    EXPECT_EQ(s.status, RunStatus::Stopped);
    EXPECT_FALSE(s.alive);
    EXPECT_EQ(s.error_message, "");
    // The process is a child of the test and is reaped there, so the engine has no exit code to
    // report.
    EXPECT_EQ(s.exit_code, std::nullopt);
    EXPECT_TRUE(log_has(id, "进程已退出"));
    EXPECT_EQ(stored_row(id)->status, RunStatus::Stopped);
}

// An adopted run whose marker cannot be read now is not proven to be ours:
// the stop is refused and nothing is signalled.
TEST_F(ReconcileTest, UnreadableMarkerRefusesTheStop) {
    pid_t live = old_run();
    uint32_t lp = static_cast<uint32_t>(live);
    std::string id = add_project();
    put(row(id, lp, process::ProcTable().marker(lp), RunStatus::Running));
    // Shared with the engine through its options, so the switch takes effect while the engine is
    // open.
    auto procs = std::make_shared<SwitchableProcs>();
    auto o = options();
    o.procs = procs;
    open_engine(o);
    ASSERT_EQ(status_of(id).status, RunStatus::Running);
    procs->hide = true;
    EXPECT_EQ(status_of(id).status, RunStatus::Running);  // status alone keeps it
    auto stop = engine->stop(id);
    ASSERT_FALSE(stop);
    EXPECT_EQ(stop.error().display(), "进程号已失效或被系统复用，已拒绝停止。可以清除这条记录。");
    // The refusal also changes the run: from now on it counts as not proven.
    EXPECT_EQ(status_of(id).status, RunStatus::Unknown);
    // Gives a signal sent by mistake time to arrive before the process is checked.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(process_alive(live));

    // A vanished process is recorded as ended rather than refused.
    std::string other = add_project();
    pid_t live2 = old_run();
    uint32_t lp2 = static_cast<uint32_t>(live2);
    // Markers are readable again, so that the next opening can adopt the second run.
    procs->hide = false;
    put(row(other, lp2, process::ProcTable().marker(lp2), RunStatus::Running));
    // Records are reconciled on opening, so the engine has to be closed and opened again to take
    // up the new one.
    engine->shutdown();
    engine.reset();
    ::kill(live, SIGKILL);
    open_engine(o);
    ASSERT_EQ(status_of(other).status, RunStatus::Running);
    // Hidden after the adoption and before the kill: the stop then meets an unreadable marker and
    // a missing process together, and the missing process has to win.
    procs->hide = true;
    ::kill(live2, SIGKILL);
    ASSERT_TRUE(wait_until([&] { return !process_alive(live2); }));
    auto s = engine->stop(other);
    ASSERT_TRUE(s) << s.error().display();
    EXPECT_EQ(s->status, RunStatus::Stopped);
}

TEST_F(ReconcileTest, MarkerUnreadableAtOpeningMakesUnknown) {
    pid_t live = old_run();
    uint32_t lp = static_cast<uint32_t>(live);
    std::string id = add_project();
    put(row(id, lp, process::ProcTable().marker(lp), RunStatus::Running));
    auto procs = std::make_shared<SwitchableProcs>();
    // Set before the opening, unlike in the test above, so the run is not proven even once and is
    // never adopted.
    procs->hide = true;
    auto o = options();
    o.procs = procs;
    open_engine(o);
    EXPECT_EQ(status_of(id).status, RunStatus::Unknown);
    EXPECT_TRUE(process_alive(live));
}

TEST_F(ReconcileTest, FailedRecordWriteFailsTheOpening) {
    std::string id = add_project();
    // The process is gone, so opening has to update this row, and that is the very statement the
    // trigger refuses.
    put(row(id, static_cast<uint32_t>(dead_pid()), "m", RunStatus::Running));
    {
        auto s = direct_store();
        ASSERT_TRUE(raw(s).exec("CREATE TRIGGER deny BEFORE UPDATE ON run_instance BEGIN SELECT RAISE(ABORT, 'denied'); END"));
    }
    // Opened directly to get at the error. An opening that cannot record the outcome fails as a
    // whole instead of going on with a record that is out of date.
    auto e = Engine::open_at(db(), secrets, options());
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().kind, ErrorKind::Db);
}

TEST_F(ReconcileTest, StoredRecordRepairedWhenTheNoticeOutlivesTheProcess) {
    open_engine();
    std::string id = add_project();
    // Written after the opening, so reconciliation has not seen it and the status check itself
    // must notice the dead process.
    put(row(id, static_cast<uint32_t>(dead_pid()), "m", RunStatus::Running, std::string(adopted_notice)));
    auto s = status_of(id);
    EXPECT_EQ(s.status, RunStatus::Stopped);
    // Here the adoption notice is simply cleared, whereas at opening it is replaced by the text
    // about the missing process. The stored row is corrected in the same way.
    EXPECT_EQ(s.error_message, "");
    EXPECT_FALSE(s.stopped_at.empty());
    auto r = stored_row(id);
    EXPECT_EQ(r->status, RunStatus::Stopped);
    EXPECT_EQ(r->error_message, "");
}

TEST_F(ReconcileTest, LogsAndForgetWithoutARun) {
    open_engine();
    std::string id = add_project();
    // Asking from 5 when the last number is 0 means the reader's position no longer fits, so reset
    // is set. Asking from 0 fits an empty log and leaves it unset.
    auto none = engine->logs(id, {5, 100, std::nullopt, std::nullopt});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->reset);
    EXPECT_EQ(none->last_seq, 0u);
    EXPECT_FALSE(engine->logs(id, {0, 100, std::nullopt, std::nullopt})->reset);
    EXPECT_EQ(engine->logs("nope", {0, 1, std::nullopt, std::nullopt}).error().display(), "未找到项目");
    // Stopping or forgetting a project that has no run succeeds and reports it idle.
    auto stop = engine->stop(id);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->status, RunStatus::Idle);
    EXPECT_EQ(engine->forget(id)->status, RunStatus::Idle);

    ASSERT_TRUE(engine->start(id, std::nullopt, std::nullopt));
    ASSERT_TRUE(engine->stop(id));
    // The log can still be read after the stop. Numbering starts at 1, and last_seq equals the
    // number of the last line returned.
    auto batch = engine->logs(id, {0, 100, std::nullopt, std::nullopt});
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->lines.front().seq, 1u);
    EXPECT_EQ(batch->last_seq, batch->lines.back().seq);
    auto forgot = engine->forget(id);
    ASSERT_TRUE(forgot);
    EXPECT_EQ(forgot->status, RunStatus::Idle);
    // Forgetting clears both places, the instance in memory and the stored row.
    EXPECT_EQ(instance(id), nullptr);
    EXPECT_FALSE(stored_row(id));
}

}  // namespace
}  // namespace quorvane_core::engine::testing
