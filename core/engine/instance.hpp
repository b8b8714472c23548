#pragma once
// One run of a project: its child process, state machine, log buffer and
// log file. Mirrored into the project's run record by Runs.
//
// The state machine:
//
//          start              ready: process up, Spring log line or HTTP 2xx
//   idle --------> starting ----------------------------------------> running
//                   |    |  failure line                                 |
//                   |    +---------------> startFailed <--+ exit         | exit
//                   | exit                     |  (code   |              v
//                   +--------------------------+  kept) --+           stopped
//
//   stop:   starting, running, startFailed --> stopping --> stopped
//   forget: a run that is over leaves memory; the project is idle again.
//   unknown: a run of an earlier start whose process cannot be proven ours;
//   it is never signalled nor started over, only forgotten.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "logs/disk_log.hpp"
#include "logs/line_reader.hpp"
#include "logs/log_buffer.hpp"
#include "model/records.hpp"
#include "process/child_run.hpp"
#include "process/proc_table.hpp"

namespace quorvane_core::engine {

inline constexpr std::string_view adopted_notice =
    "应用在 Quorvane 重新打开前已在运行，无法继续捕获日志。停止仍会结束这次启动拉起的进程。";

// The changing part of a run, under the instance's state lock.
struct Live {
    model::RunStatus status = model::RunStatus::Starting;
    std::string error_message;
    std::string stopped_at;
    std::optional<int32_t> exit_code;
};

struct FreshRun {
    std::string project_id;
    std::string instance_id;
    std::string config_id;
    uint32_t pid = 0;
    std::string start_marker;
    std::string started_at;
    std::vector<std::string> masks;
    // The child of this start; none in tests that need no process, in which
    // case one is made for `pid` whose end nobody notes but the test.
    std::shared_ptr<process::ChildRun> child;
};

class Instance {
public:
    using Procs = std::shared_ptr<const process::ProcTable>;

    static std::shared_ptr<Instance> fresh(FreshRun run, std::optional<logs::DiskLog> log, Procs procs);
    // From the record of an earlier start of the application; `line`, when
    // not empty, is appended as a "system" line (and so reaches the old file).
    static std::shared_ptr<Instance> adopted(const model::InstanceRow& row, model::RunStatus status,
                                             std::string_view line, std::optional<logs::DiskLog> log,
                                             Procs procs);

    const std::string project_id;
    const std::string instance_id;
    const std::string config_id;
    const uint32_t pid;
    const std::string start_marker;
    const std::string started_at;
    const std::vector<std::string> masks;
    const bool is_adopted;

    // The only way lines reach the buffer and the file.
    model::LogLine append(std::string_view stream, std::string_view text);
    // Appends a batch under one hold of each lock. Answers the raw and the
    // appended text of the lines for which `pick(raw line)` is true.
    struct Picked {
        std::string raw;
        std::string text;
    };
    std::vector<Picked> append_lines(std::string_view stream, std::span<std::string> lines,
                                     const std::function<bool(std::string_view)>& pick = {});
    // The same for the lines of one read. `pick` is asked only about lines
    // that hold one of `markers` (about every line when there are none): a
    // read that holds none of them is ruled out by one scan.
    std::vector<Picked> append_chunk(std::string_view stream, const logs::LineChunk& chunk,
                                     std::span<const std::string_view> markers = {},
                                     const std::function<bool(std::string_view)>& pick = {});
    model::LogBatch query_logs(uint64_t after, uint64_t limit, std::optional<std::string_view> grep,
                               std::optional<std::string_view> level) const;

    model::RunSnapshot snapshot() const;
    model::InstanceRow row() const;
    model::RunStatus status() const;
    bool is_active() const;
    bool blocks_start() const;

    bool mark_running();
    bool mark_start_failed(std::string_view message);
    void mark_stopped(std::optional<int32_t> code);
    void mark_unknown(std::string message);
    void on_process_exit(std::optional<int32_t> code);
    // starting, running and startFailed become stopping.
    void begin_stopping();
    // The run's record is being deleted (the run forgotten, or its project
    // removed): from now on nothing writes it again, though the run's
    // threads may still report its exit.
    void drop_record();
    bool record_dropped() const;

    // The child of this start; none for a run adopted from an earlier start.
    const std::shared_ptr<process::ChildRun>& child() const { return child_; }
    // For stopping the group: the leader's liveness and a signal that is
    // sent only while the group provably is this run's.
    bool leader_alive() const;
    void signal_group(int sig) const;

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

private:
    struct Init {
        std::string project_id, instance_id, config_id;
        uint32_t pid = 0;
        std::string start_marker, started_at;
        std::vector<std::string> masks;
        bool adopted = false;
    };
    Instance(Init init, Live live, std::optional<logs::DiskLog> log, Procs procs,
             std::shared_ptr<process::ChildRun> child);
    bool process_there_locked() const;  // state lock held

    Procs procs_;
    // The child's end is recorded there (before it is reaped), so its pid is
    // never trusted again afterwards. Its lock is taken under state_mu_.
    const std::shared_ptr<process::ChildRun> child_;
    mutable std::mutex state_mu_;
    Live live_;
    bool record_dropped_ = false;  // under state_mu_
    mutable std::mutex buffer_mu_;
    logs::LogBuffer buffer_;
    // Taken before buffer_mu_ when both are held, so the file gets the
    // lines in the order of their numbers.
    mutable std::mutex file_mu_;
    std::optional<logs::DiskLog> file_;
    // The formatted records of the batch being appended, under file_mu_;
    // kept from batch to batch so a busy run does not allocate them each time.
    std::string records_;
    std::vector<std::size_t> ends_;
};

// The snapshot of a project that has only its stored record.
model::RunSnapshot snapshot_from_row(const model::InstanceRow& row);
// The idle snapshot of a project without any run.
model::RunSnapshot idle_snapshot(std::string_view project_id);
// A status whose process may still be there: starting, running, stopping or
// failed to start.
bool running_like(model::RunStatus s);
// The process answers the null signal (or exists under another user).
bool answers_null_signal(uint32_t pid);

}  // namespace quorvane_core::engine
