/*
 * Keeps the status and the log of one run, either started here or adopted from a stored row.
 * Output passes through append or append_chunk into the memory buffer and, if there is a disk log,
 * on to the file; query_logs reads the buffer alone. file_mu_ is taken before buffer_mu_ and held
 * over the write, so both hold the lines in one order, while state_mu_ guards the status apart
 * from them. Questions about the process go to child_ for a started run and to procs_ for an
 * adopted one.
 */
#include "engine/instance.hpp"

#include <cerrno>
#include <csignal>
#include <cstdint>

#include "engine/run_time.hpp"
#include "model/time.hpp"
#include "text/text.hpp"

namespace quorvane_core::engine {

using model::RunStatus;

namespace {

constexpr std::string_view write_failed_line = "日志文件写入失败，界面仍显示最近的日志";
constexpr std::size_t max_message_chars = 300;

// Only the exact text counts; a message that merely contains the notice is treated as a real
// error.
bool is_notice(std::string_view m) { return m == adopted_notice; }

// Trimmed and cut to 300 characters with "…".
std::string failure_message(std::string_view m) {
    std::string_view t = text::trim(m);
    std::size_t chars = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        // UTF-8 continuation bytes are not counted, so the cut always falls on the first byte of a
        // character. With 301 characters of 3 bytes each, i is 900 when the count has reached 300:
        // 900 bytes are kept and "…" is added. Exactly 300 characters stay whole.
        if ((static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) continue;
        if (chars == max_message_chars) return std::string(t.substr(0, i)) + "…";
        ++chars;
    }
    return std::string(t);
}

}  // namespace

// Signal 0 delivers nothing and only tests for existence; EPERM means the process exists but may
// not be signalled. Pid 0 would address the caller's own group, and a value above INT32_MAX would
// turn negative in the cast. A zombie answers too.
bool answers_null_signal(uint32_t pid) {
    if (pid == 0 || pid > INT32_MAX) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// A null table is replaced by the system one, so the methods use procs_ without a check.
Instance::Instance(Init init, Live live, std::optional<logs::DiskLog> log, Procs procs,
                   std::shared_ptr<process::ChildRun> child)
    : project_id(std::move(init.project_id)),
      instance_id(std::move(init.instance_id)),
      config_id(std::move(init.config_id)),
      pid(init.pid),
      start_marker(std::move(init.start_marker)),
      started_at(std::move(init.started_at)),
      masks(std::move(init.masks)),
      is_adopted(init.adopted),
      procs_(procs ? std::move(procs) : process::system_proc_table()),
      child_(std::move(child)),
      live_(std::move(live)),
      file_(std::move(log)) {}

std::shared_ptr<Instance> Instance::fresh(FreshRun run, std::optional<logs::DiskLog> log, Procs procs) {
    auto child = std::move(run.child);
    // procs is copied here because it is moved into the instance further down. With neither child
    // nor pid the run has no process, and the methods that ask for one answer false.
    if (!child && run.pid != 0) child = std::make_shared<process::ChildRun>(run.pid, procs);
    Init init{std::move(run.project_id), std::move(run.instance_id), std::move(run.config_id), run.pid,
              std::move(run.start_marker), std::move(run.started_at), std::move(run.masks), false};
    return std::shared_ptr<Instance>(
        new Instance(std::move(init), Live{}, std::move(log), std::move(procs), std::move(child)));
}

// The status comes from the caller, not from the row. There is no child and there are no masks, so
// whether the process lives is asked of procs_ by pid.
std::shared_ptr<Instance> Instance::adopted(const model::InstanceRow& row, RunStatus status, std::string_view line,
                                            std::optional<logs::DiskLog> log, Procs procs) {
    Init init{row.project_id, row.instance_id, row.config_id, row.pid.value_or(0), row.os_start,
              row.started_at, {}, true};
    Live live;
    live.status = status;
    // The notice is not kept as an error; snapshot adds it afresh as long as the process is there.
    live.error_message = is_notice(row.error_message) ? std::string() : row.error_message;
    live.stopped_at = row.stopped_at;
    live.exit_code = row.exit_code;
    auto inst = std::shared_ptr<Instance>(new Instance(std::move(init), std::move(live), std::move(log),
                                                       std::move(procs), nullptr));
    if (!line.empty()) inst->append("system", line);
    return inst;
}

model::LogLine Instance::append(std::string_view stream, std::string_view text) {
    model::LogLine pushed;
    std::vector<std::string> notices;
    bool first_failure = false;
    {
        // Held over both the push and the write, so two threads cannot reach the file in another
        // order than the buffer. buffer_mu_ is released before the write, so query_logs does not
        // wait for the disk.
        std::unique_lock file_hold(file_mu_, std::defer_lock);
        if (file_) file_hold.lock();
        {
            std::lock_guard hold(buffer_mu_);
            pushed = buffer_.push(stream, text, masks);
        }
        if (file_ && !file_->failed) {
            std::string record;
            // The record is made from the line the buffer returned, so the masks have been applied
            // before the text reaches the file.
            logs::append_record(record, pushed.ts, pushed.stream, pushed.text);
            std::size_t end = record.size();
            if (!file_->write_records(record, std::span<const std::size_t>(&end, 1), notices)) {
                // Later calls skip the file, so the failure line appears once per run.
                file_->failed = true;
                first_failure = true;
            }
        }
    }
    // These lines go to the buffer alone, after file_mu_ is released. Sending them through append
    // would try to write them to the file as well.
    if (!notices.empty() || first_failure) {
        std::lock_guard hold(buffer_mu_);
        for (const auto& n : notices) buffer_.push("system", n, {});
        if (first_failure) buffer_.push("system", write_failed_line, {});
    }
    return pushed;
}

// The chunk has no bytes to scan, so each line is offered to pick and masked on its own.
std::vector<Instance::Picked> Instance::append_lines(std::string_view stream, std::span<std::string> lines,
                                                     const std::function<bool(std::string_view)>& pick) {
    logs::LineChunk chunk;
    chunk.lines.assign(lines.begin(), lines.end());
    return append_chunk(stream, chunk, {}, pick);
}

namespace {

// Past this the batch storage is given back: one burst of tiny lines must not
// keep megabytes for the rest of the run.
constexpr std::size_t kept_scratch_bytes = 1 << 20;

}  // namespace

// Returns the lines pick accepted, both raw and as stored. A non-empty markers list must cover all
// that pick can accept: when none of them occurs in the chunk's bytes, pick is not asked about the
// lines inside. An empty list means that pick sees every line.
std::vector<Instance::Picked> Instance::append_chunk(std::string_view stream, const logs::LineChunk& chunk,
                                                     std::span<const std::string_view> markers,
                                                     const std::function<bool(std::string_view)>& pick) {
    std::vector<Picked> picked;
    // What would be looked for line by line is looked for once in the read's
    // bytes, all in one scan; only the lines outside them (begun in an
    // earlier read, or cut) are looked at one by one.
    bool bytes_clean = false;
    // The cautious starting values: lines are masked one by one and pick sees each. They stay in
    // force when there are no bytes or too many needles.
    bool bytes_marked = static_cast<bool>(pick);
    // The same scan notes where each of those lines may hold its level.
    logs::ReadScan scan;
    if (!chunk.bytes.empty()) {
        bool plain = scan.scan(chunk.bytes);
        std::vector<std::string_view> needles;
        if (pick) needles.assign(markers.begin(), markers.end());
        std::size_t first_mask = needles.size();
        // If the bytes are not plain, bytes_clean stays false anyway, so looking for the masks
        // would gain nothing.
        if (plain)
            for (const std::string& m : masks)
                if (logs::hides_mask(m)) needles.push_back(m);
        // Hits come back as one bit per needle in 64 bits; more needles than that leave the
        // cautious values.
        if (needles.size() <= 64) {
            uint64_t hit = needles.empty() ? 0 : text::occurring(chunk.bytes, needles);
            // Markers fill the low bits and masks the rest. With 2 markers and 3 masks, the lowest
            // two bits of mask_bits are clear: a hit of binary 00010 means marked and clean, 01000
            // means a mask was found and no marker. Shifting by 64 would be undefined, hence the
            // separate case.
            uint64_t mask_bits = first_mask >= 64 ? 0 : ~uint64_t{0} << first_mask;
            bytes_clean = plain && (hit & mask_bits) == 0;
            bytes_marked = pick && (markers.empty() || (hit & ~mask_bits) != 0);
        }
    }
    std::vector<std::string> notices;
    bool first_failure = false;
    {
        std::unique_lock file_hold(file_mu_, std::defer_lock);
        if (file_) file_hold.lock();
        bool to_file = file_ && !file_->failed;
        // The rotation rule needs each record's end only when the batch may
        // not fit below the limit; else the whole batch is one record.
        bool each_end = false;
        // Both are scratch storage kept between calls for their capacity and used only under
        // file_mu_.
        if (to_file) {
            records_.clear();
            ends_.clear();
        }
        {
            std::lock_guard hold(buffer_mu_);
            const std::string& ts = buffer_.now();
            std::string prefix;
            if (to_file) {
                // Every record of the batch starts alike: "{ts} [{stream}] ".
                prefix.append(ts).append(" [").append(stream).append("] ");
                std::size_t bytes = 0;
                for (std::string_view raw : chunk.lines) bytes += raw.size();
                // Sized once: grown line by line, the records of one read (a
                // few hundred kilobytes) were copied over and over.
                records_.reserve(bytes + chunk.lines.size() * (prefix.size() + 1) + 64);
                // Cleaning at most triples a text (U+FFFD for a byte) and a cut adds "…".
                uint64_t most = 3 * static_cast<uint64_t>(bytes) + chunk.lines.size() * (prefix.size() + 4);
                // Two lines of 100 bytes in total with a prefix of 30 give most = 300 + 2 * 34 =
                // 368; the 4 is "…" in 3 bytes plus LF. At a size of 1000 and a limit of 1300 the
                // ends are recorded, even if the real text turns out shorter.
                each_end = file_->size() + most > file_->limit;
            }
            for (std::string_view raw : chunk.lines) {
                bool inside = chunk.in_bytes(raw);
                // pick gets the raw, unmasked line and runs with buffer_mu_ held, so it must not
                // call back into this instance's log methods.
                bool keep = pick && (!inside || bytes_marked) && pick(raw);
                const model::LogLine& l = inside && bytes_clean ? buffer_.push_clean(stream, raw, ts, scan.level_of(raw))
                                                                : buffer_.push(stream, raw, masks, ts);
                if (to_file) {
                    // Split at LF and cleaned of CR: the text holds no break.
                    records_.append(prefix).append(l.text).push_back('\n');
                    // Each end lies just past the LF: records of 40 and 50 bytes give 40 and 90.
                    if (each_end) ends_.push_back(records_.size());
                }
                if (keep) picked.push_back({std::string(raw), l.text});
            }
        }
        if (to_file) {
            if (!each_end) ends_.push_back(records_.size());
            // Written after buffer_mu_ is released but still under file_mu_: readers go on while
            // the order is kept.
            if (!file_->write_records(records_, ends_, notices)) {
                file_->failed = true;
                first_failure = true;
            }
            // clear would keep the capacity; swapping with an empty temporary frees it.
            if (records_.capacity() > kept_scratch_bytes) std::string().swap(records_);
            if (ends_.capacity() * sizeof(std::size_t) > kept_scratch_bytes) std::vector<std::size_t>().swap(ends_);
        }
    }
    if (!notices.empty() || first_failure) {
        std::lock_guard hold(buffer_mu_);
        for (const auto& n : notices) buffer_.push("system", n, {});
        if (first_failure) buffer_.push("system", write_failed_line, {});
    }
    return picked;
}

// last_seq is the buffer's own, read under the same lock as the page, so it can lie past the last
// line returned when the limit or a filter leaves lines out.
model::LogBatch Instance::query_logs(uint64_t after, uint64_t limit, std::optional<std::string_view> grep,
                                     std::optional<std::string_view> level) const {
    std::lock_guard hold(buffer_mu_);
    auto page = buffer_.query(after, limit, grep, level);
    return model::LogBatch{std::move(page.lines), page.reset, buffer_.last_seq()};
}

bool Instance::process_there_locked() const {
    if (pid == 0) return false;
    return is_adopted ? procs_->running(pid) : child_ && !child_->exited();
}

model::RunSnapshot Instance::snapshot() const {
    std::lock_guard hold(state_mu_);
    model::RunSnapshot s;
    s.project_id = project_id;
    s.instance_id = instance_id;
    s.config_id = config_id;
    s.status = live_.status;
    if (pid != 0) s.pid = pid;
    // Idle and Stopped are never alive, whatever the pid now names.
    s.alive = live_.status != RunStatus::Idle && live_.status != RunStatus::Stopped && process_there_locked();
    s.started_at = started_at;
    s.stopped_at = live_.stopped_at;
    s.exit_code = live_.exit_code;
    s.error_message = is_notice(live_.error_message) ? std::string() : live_.error_message;
    // A real error goes before the notice, which is only put into the snapshot and not into live_,
    // so row does not store it.
    if (s.error_message.empty() && is_adopted && s.alive && running_like(live_.status))
        s.error_message = std::string(adopted_notice);
    s.uptime_seconds = uptime(started_at, live_.status);
    return s;
}

model::InstanceRow Instance::row() const {
    std::lock_guard hold(state_mu_);
    model::InstanceRow r;
    r.project_id = project_id;
    r.instance_id = instance_id;
    r.config_id = config_id;
    if (pid != 0) r.pid = pid;
    r.os_start = start_marker;
    r.status = live_.status;
    r.started_at = started_at;
    r.stopped_at = live_.stopped_at;
    r.exit_code = live_.exit_code;
    r.error_message = live_.error_message;
    // Unknown is the one status whose process is not claimed as ours.
    r.owned = live_.status != RunStatus::Unknown;
    return r;
}

RunStatus Instance::status() const {
    std::lock_guard hold(state_mu_);
    return live_.status;
}

// Starting, Running and Stopping count by status alone. StartFailed counts only while its process
// is still there, since a start can fail and leave one behind.
bool Instance::is_active() const {
    RunStatus s;
    {
        std::lock_guard hold(state_mu_);
        s = live_.status;
        if (s == RunStatus::Starting || s == RunStatus::Running || s == RunStatus::Stopping) return true;
        if (s != RunStatus::StartFailed || pid == 0) return false;
        // A run of this start answers from its own record of the exit: once
        // reaped, its pid may already name a stranger.
        if (!is_adopted) return child_ && !child_->exited();
    }
    return procs_->running(pid);  // a /proc read, kept outside the lock
}

// Unknown blocks as well, although is_active is false for it: a process of that run may still
// exist.
bool Instance::blocks_start() const { return is_active() || status() == RunStatus::Unknown; }

// False means that a stop, an exit or a failure came first; the late success must not bring the
// run back to Running.
bool Instance::mark_running() {
    std::lock_guard hold(state_mu_);
    if (live_.status != RunStatus::Starting) return false;
    live_.status = RunStatus::Running;
    live_.error_message.clear();
    return true;
}

// stopped_at stays empty because the process may outlive the failed start; on_process_exit fills
// it in.
bool Instance::mark_start_failed(std::string_view message) {
    std::lock_guard hold(state_mu_);
    if (live_.status != RunStatus::Starting) return false;
    live_.status = RunStatus::StartFailed;
    live_.error_message = failure_message(message);
    return true;
}

// Moves only Stopping to Stopped. If on_process_exit came first, its time and code stay.
void Instance::mark_stopped(std::optional<int32_t> code) {
    std::lock_guard hold(state_mu_);
    if (is_notice(live_.error_message)) live_.error_message.clear();
    if (live_.status != RunStatus::Stopping) return;
    live_.status = RunStatus::Stopped;
    live_.stopped_at = model::now_rfc3339();
    if (!live_.exit_code) live_.exit_code = code;
}

// Applies from any status, unlike the other marks, and keeps the message uncut.
void Instance::mark_unknown(std::string message) {
    std::lock_guard hold(state_mu_);
    live_.status = RunStatus::Unknown;
    live_.error_message = std::move(message);
}

void Instance::on_process_exit(std::optional<int32_t> code) {
    std::lock_guard hold(state_mu_);
    // Cleared first, or the notice would pass for an error and keep the exit messages below from
    // being set.
    if (is_notice(live_.error_message)) live_.error_message.clear();
    std::string now = model::now_rfc3339();
    switch (live_.status) {
    case RunStatus::Starting:
        live_.status = RunStatus::StartFailed;
        live_.exit_code = code;
        live_.stopped_at = now;
        if (live_.error_message.empty())
            live_.error_message = code ? "进程在启动完成前退出，退出码 " + std::to_string(*code)
                                       : std::string("进程在启动完成前退出");
        break;
    case RunStatus::Running:
        live_.status = RunStatus::Stopped;
        live_.exit_code = code;
        live_.stopped_at = now;
        // Exit code 0 or an unknown code leaves no message; code 1 does, unless an error is
        // already there.
        if (code && *code != 0 && live_.error_message.empty())
            live_.error_message = "进程异常退出，退出码 " + std::to_string(*code);
        break;
    case RunStatus::Stopping:
    case RunStatus::Stopped:
        live_.status = RunStatus::Stopped;
        // The exit may be reported before or after mark_stopped; whichever comes first sets the
        // time, and a known code is not overwritten.
        if (live_.stopped_at.empty()) live_.stopped_at = now;
        if (!live_.exit_code) live_.exit_code = code;
        break;
    case RunStatus::StartFailed:
        // The status stays StartFailed with its message; only the code and the time of the end are
        // added.
        if (code) live_.exit_code = code;
        if (live_.stopped_at.empty()) live_.stopped_at = now;
        break;
    case RunStatus::Idle:
    case RunStatus::Unknown:
        // The process is now known to be gone, so the doubt about an Unknown run ends and it no
        // longer blocks a start.
        live_.status = RunStatus::Stopped;
        live_.exit_code = code;
        live_.stopped_at = now;
        break;
    }
}

// Has to come before the signal is sent. An exit with code 143 while still Running would be
// recorded as abnormal; in Stopping it is just the end of the stop. StartFailed is included
// because its process may still live.
void Instance::begin_stopping() {
    std::lock_guard hold(state_mu_);
    if (live_.status == RunStatus::Starting || live_.status == RunStatus::Running ||
        live_.status == RunStatus::StartFailed)
        live_.status = RunStatus::Stopping;
}

void Instance::drop_record() {
    std::lock_guard hold(state_mu_);
    record_dropped_ = true;
}

bool Instance::record_dropped() const {
    std::lock_guard hold(state_mu_);
    return record_dropped_;
}

bool Instance::leader_alive() const {
    if (pid == 0) return false;
    if (is_adopted) return procs_->running(pid);
    return child_ && child_->leader_alive();
}

// Pid 0 would address our own group, and a larger value would not survive the cast. The outcome of
// the signal is not returned, so callers must check for the end themselves.
void Instance::signal_group(int sig) const {
    if (pid == 0 || pid > INT32_MAX) return;
    // While the exit is unrecorded the leader is at worst an unreaped zombie,
    // so its group id cannot have been handed out again.
    if (!is_adopted && child_ && child_->signal_group(sig)) return;
    // After the leader's end only members that still live keep the group id
    // taken; without them the id could name a stranger's group.
    if (is_adopted || procs_->group_alive(pid)) ::kill(-static_cast<pid_t>(pid), sig);
}

// Works from a stored row alone, so alive rests on the null signal rather than on a child or the
// process table. The notice is shown only while alive; other messages pass as stored.
model::RunSnapshot snapshot_from_row(const model::InstanceRow& row) {
    model::RunSnapshot s;
    s.project_id = row.project_id;
    s.instance_id = row.instance_id;
    s.config_id = row.config_id;
    s.status = row.status;
    if (row.pid && *row.pid != 0) s.pid = row.pid;
    s.alive = row.pid && *row.pid != 0 && answers_null_signal(*row.pid) && row.status != RunStatus::Idle &&
              row.status != RunStatus::Stopped;
    s.started_at = row.started_at;
    s.stopped_at = row.stopped_at;
    s.exit_code = row.exit_code;
    s.error_message = is_notice(row.error_message) && !s.alive ? std::string() : row.error_message;
    s.uptime_seconds = uptime(row.started_at, row.status);
    return s;
}

model::RunSnapshot idle_snapshot(std::string_view project_id) {
    model::RunSnapshot s;
    s.project_id = std::string(project_id);
    return s;
}

// StartFailed is included since its process may live on; Unknown is not.
bool running_like(RunStatus s) {
    return s == RunStatus::Starting || s == RunStatus::Running || s == RunStatus::Stopping ||
           s == RunStatus::StartFailed;
}

}  // namespace quorvane_core::engine
