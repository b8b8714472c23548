/*
 * Drives one run through its states without a real child, then checks log writing and time
 * parsing. A run is built by a helper around a fake process table, moved to a state by the same
 * calls the engine uses, and read back through its snapshot. A fresh run's liveness comes from its
 * child's record, an adopted run's from the table, so the tests change one or the other to end a
 * process. The log test works on a real temporary file.
 */
#include "engine/instance.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "engine/run_time.hpp"
#include "testing/temp_tree.hpp"

namespace quorvane_core::engine {
namespace {

using model::RunStatus;

// The process table answers from a fixed list, so no real process is needed.
class FakeProcs : public process::ProcTable {
public:
    bool running(uint32_t pid) const override { return pid == live_pid; }
    // One marker for every pid, equal to the "m" the runs below are built with, so an ownership
    // check by marker succeeds.
    std::string marker(uint32_t) const override { return "m"; }
    bool group_alive(uint32_t) const override { return false; }
    // Zero leaves every real pid counted as gone. An instance holds the same object through a
    // shared pointer, so changing this value later changes what the run sees.
    uint32_t live_pid = 0;
};

std::shared_ptr<Instance> fresh(uint32_t pid = 4242) {
    return Instance::fresh(FreshRun{"p", "i", "c", pid, "m", "2024-05-01T09:30:12+08:00", {"hunter22"}},
                           std::nullopt, std::make_shared<FakeProcs>());
}

// Starting needs no call, because a fresh run is already there; it falls to the default branch.
void move_to(Instance& inst, RunStatus s) {
    switch (s) {
    case RunStatus::Running: inst.mark_running(); break;
    case RunStatus::StartFailed: inst.mark_start_failed("failed line"); break;
    case RunStatus::Stopping: inst.begin_stopping(); break;
    case RunStatus::Stopped: inst.begin_stopping(); inst.mark_stopped(std::nullopt); break;
    case RunStatus::Unknown: inst.mark_unknown("u"); break;
    default: break;
    }
}

// Each row gives the state before the exit, the exit code, and the state and message expected
// after it. The same nonzero code means different things: from running it is an abnormal end with
// a message, from stopping it is the expected result of a stop and leaves none. A run that had
// already failed keeps its first message even when the process later exits with 0.
TEST(InstanceState, ProcessExitTable) {
    struct Case {
        RunStatus from;
        std::optional<int32_t> code;
        RunStatus to;
        std::string message;
    } cases[] = {
        {RunStatus::Starting, 1, RunStatus::StartFailed, "进程在启动完成前退出，退出码 1"},
        {RunStatus::Starting, std::nullopt, RunStatus::StartFailed, "进程在启动完成前退出"},
        {RunStatus::Running, 0, RunStatus::Stopped, ""},
        {RunStatus::Running, 3, RunStatus::Stopped, "进程异常退出，退出码 3"},
        {RunStatus::Running, std::nullopt, RunStatus::Stopped, ""},
        {RunStatus::StartFailed, 0, RunStatus::StartFailed, "failed line"},
        {RunStatus::Stopping, 143, RunStatus::Stopped, ""},
        {RunStatus::Unknown, 2, RunStatus::Stopped, "u"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(model::to_text(c.from));
        auto inst = fresh();
        move_to(*inst, c.from);
        inst->on_process_exit(c.code);
        auto s = inst->snapshot();
        EXPECT_EQ(s.status, c.to);
        EXPECT_EQ(s.error_message, c.message);
        EXPECT_EQ(s.exit_code, c.code);
        // The end time is set in every row, also where the status itself does not change, as for
        // startFailed.
        EXPECT_FALSE(s.stopped_at.empty());
    }
}

// The stopping thread and the exit report race in production, so both orders must end alike. When
// the stop comes first, the later exit only adds its code and must not move the end time.
TEST(InstanceState, StopAndExitInEitherOrder) {
    auto stop_first = fresh();
    stop_first->mark_running();
    stop_first->begin_stopping();
    stop_first->mark_stopped(std::nullopt);
    std::string stopped_at = stop_first->snapshot().stopped_at;
    stop_first->on_process_exit(143);
    EXPECT_EQ(stop_first->snapshot().stopped_at, stopped_at);
    EXPECT_EQ(stop_first->snapshot().exit_code, 143);

    auto exit_first = fresh();
    exit_first->mark_running();
    exit_first->begin_stopping();
    exit_first->on_process_exit(0);
    auto before = exit_first->snapshot();
    exit_first->mark_stopped(std::nullopt);  // nothing changes any more
    EXPECT_EQ(exit_first->snapshot(), before);
    EXPECT_EQ(before.status, RunStatus::Stopped);
}

TEST(InstanceState, MarkStartFailedTrimsAndCuts) {
    auto inst = fresh();
    std::string long_msg(301, 'x');
    // The ideographic space is trimmed like the ASCII blanks, and trimming precedes the cut: 301
    // x's remain, of which 300 are kept and an ellipsis added.
    EXPECT_TRUE(inst->mark_start_failed("\u3000 " + long_msg + " \t"));
    EXPECT_EQ(inst->snapshot().error_message, std::string(300, 'x') + "…");
    EXPECT_FALSE(inst->mark_start_failed("again"));
    EXPECT_FALSE(inst->mark_running());

    // Once running, a run cannot fail to start any more: a late failure line is refused and leaves
    // no message.
    auto running = fresh();
    running->mark_running();
    EXPECT_FALSE(running->mark_start_failed("late failure"));
    EXPECT_EQ(running->snapshot().error_message, "");
}

// A fresh run answers from its own record of the exit, never from the pid.
TEST(InstanceState, ExitedFreshRunIsNeitherActiveNorAlive) {
    auto inst = fresh();
    inst->mark_start_failed("boom");
    // The table reports 4242 as not running, yet the run counts as alive, which proves that only
    // the child's record is asked.
    EXPECT_TRUE(inst->is_active());
    EXPECT_TRUE(inst->snapshot().alive);
    EXPECT_TRUE(inst->leader_alive());
    // Notes the end on the child alone, without the state change of an exit report. The status is
    // still startFailed, but activity and liveness must drop at once and a new start is allowed.
    inst->child()->note_exited();
    EXPECT_FALSE(inst->is_active());
    EXPECT_FALSE(inst->snapshot().alive);
    EXPECT_FALSE(inst->leader_alive());
    EXPECT_FALSE(inst->blocks_start());
    EXPECT_FALSE(fresh(0)->is_active() && fresh(0)->status() == RunStatus::StartFailed);
    auto no_pid = fresh(0);
    no_pid->mark_start_failed("x");
    EXPECT_FALSE(no_pid->is_active());
}

TEST(InstanceState, AdoptedSnapshotShowsTheNoticeWhileAlive) {
    auto procs = std::make_shared<FakeProcs>();
    procs->live_pid = 77;
    model::InstanceRow row;
    row.project_id = "p";
    row.instance_id = "i";
    row.pid = 77;
    row.os_start = "m";
    row.status = RunStatus::Running;
    row.error_message = std::string(adopted_notice);
    // The notice is passed twice with different effects: as the row's message it must be dropped,
    // since the snapshot derives it from liveness, and as the line it becomes the first log entry.
    auto inst = Instance::adopted(row, RunStatus::Running, adopted_notice, std::nullopt, procs);
    auto s = inst->snapshot();
    EXPECT_TRUE(s.alive);
    EXPECT_EQ(s.error_message, adopted_notice);
    EXPECT_EQ(inst->row().error_message, "");  // never kept as its own message
    EXPECT_EQ(inst->query_logs(0, 10, {}, {}).lines.at(0).text, adopted_notice);
    procs->live_pid = 0;
    s = inst->snapshot();
    EXPECT_FALSE(s.alive);
    EXPECT_EQ(s.error_message, "");

    // Unknown is the odd case: not active, so nothing tries to stop it, but still blocking a start
    // until it is forgotten.
    auto unknown = Instance::adopted(row, RunStatus::Unknown, {}, std::nullopt, procs);
    EXPECT_FALSE(unknown->is_active());
    EXPECT_TRUE(unknown->blocks_start());
    EXPECT_FALSE(unknown->row().owned);
}

TEST(InstanceLog, MasksSecretsAndReportsAFailedFileOnce) {
    quorvane_core::testing::TempTree tree;
    std::filesystem::path dir = tree.root();
    auto log = logs::DiskLog::create(dir / "run.log");
    ASSERT_TRUE(log);
    log->limit = 60;
    // A file cannot be renamed onto a directory, so the rotation forced by the small limit fails
    // on any platform and for any user.
    std::filesystem::create_directories(dir / "run.log.1" / "block");  // rotation cannot rename
    auto inst = Instance::fresh(FreshRun{"p", "i", "c", 1, "m", "t", {"hunter22", "abc"}}, std::move(*log),
                                std::make_shared<FakeProcs>());
    // The second mask, "abc", stays readable: a mask that short is not applied.
    EXPECT_EQ(inst->append("stdout", "token hunter22 abc").text, "token *** abc");
    std::vector<std::string> more{"second line that needs rotation", "third line"};
    inst->append_lines("stdout", more);
    auto texts = inst->query_logs(0, 100, {}, {});
    std::vector<std::string> got;
    for (auto& l : texts.lines) got.push_back(l.text);
    // The failure notice comes after the whole batch, not between its lines, and takes number 4
    // itself.
    EXPECT_EQ(got, (std::vector<std::string>{"token *** abc", "second line that needs rotation", "third line",
                                             "日志文件写入失败，界面仍显示最近的日志"}));
    inst->append("stdout", "fourth");
    EXPECT_EQ(inst->query_logs(0, 100, {}, "all").lines.size(), 5u);  // reported once only
    EXPECT_EQ(texts.last_seq, 4u);
    std::filesystem::remove_all(dir);
}

TEST(RunTime, ParsesRfc3339AndCountsUptime) {
    EXPECT_EQ(parse_rfc3339_seconds("1970-01-01T00:00:00Z"), 0);
    // The offset is subtracted, so 08:00:01 at +08:00 is second 1, and the fraction is cut rather
    // than rounded up to 2.
    EXPECT_EQ(parse_rfc3339_seconds("1970-01-01T08:00:01.999999999+08:00"), 1);
    EXPECT_EQ(parse_rfc3339_seconds("2024-05-01T09:30:12.045-02:30"), 1714555812 + 9000);
    for (const char* bad : {"", "2024-05-01", "2024-13-01T00:00:00Z", "2024-05-01T09:30:12", "2024-05-01T09:30:12.Z",
                            "2024-02-30T00:00:00Z", "2024-05-01T09:30:12+0800"})
        EXPECT_EQ(parse_rfc3339_seconds(bad), std::nullopt) << bad;

    int64_t start = *parse_rfc3339_seconds("2024-05-01T09:30:12.900+00:00");
    EXPECT_EQ(uptime_at("2024-05-01T09:30:12.900+00:00", RunStatus::Running, start + 90), 90u);
    // A stopping run still counts its uptime; a stopped one, a start time in the future and an
    // unreadable time all give 0.
    EXPECT_EQ(uptime_at("2024-05-01T09:30:12.900+00:00", RunStatus::Stopping, start + 91), 91u);
    EXPECT_EQ(uptime_at("2024-05-01T09:30:12.900+00:00", RunStatus::Stopped, start + 90), 0u);
    EXPECT_EQ(uptime_at("2024-05-01T09:30:12.900+00:00", RunStatus::Running, start - 5), 0u);
    EXPECT_EQ(uptime_at("garbage", RunStatus::Running, start), 0u);
}

TEST(RowSnapshot, ShowsTheNoticeOnlyWhileAlive) {
    model::InstanceRow row;
    row.project_id = "p";
    // A stored row is judged without a process table, so the test's own pid serves as one that
    // surely exists.
    row.pid = static_cast<uint32_t>(getpid());
    row.status = RunStatus::Running;
    row.error_message = std::string(adopted_notice);
    auto s = snapshot_from_row(row);
    EXPECT_TRUE(s.alive);
    EXPECT_EQ(s.error_message, adopted_notice);
    // The pid still exists here; the stopped status alone is enough to make the row not alive.
    row.status = RunStatus::Stopped;
    s = snapshot_from_row(row);
    EXPECT_FALSE(s.alive);
    EXPECT_EQ(s.error_message, "");
    row.pid.reset();
    EXPECT_EQ(snapshot_from_row(row).pid, std::nullopt);
    EXPECT_EQ(idle_snapshot("p").status, RunStatus::Idle);
}

}  // namespace
}  // namespace quorvane_core::engine
