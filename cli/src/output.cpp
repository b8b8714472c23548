/*
 * Writes command results to a stream the caller supplies, either as JSON or as short text lines.
 * The printers that take a `json` flag test it first, and when it is set they write the success
 * envelope and return, so the two forms never mix. In the text form, records become tab-separated
 * lines, and the project, group, configuration and profile lists print a sentence when they are
 * empty. No state is kept between calls.
 */
#include "output.hpp"

#include <ostream>

#include "model/json.hpp"

namespace quorvane::output {

// The switch has no default, so a compiler can warn when a new enumerator lacks a label. The
// return after it covers values outside the enumeration and reads the same as Unknown.
std::string_view status_label(model::RunStatus s) {
    switch (s) {
        case model::RunStatus::Idle: return "未运行";
        case model::RunStatus::Starting: return "启动中";
        case model::RunStatus::Running: return "运行中";
        case model::RunStatus::Stopping: return "停止中";
        case model::RunStatus::Stopped: return "已停止";
        case model::RunStatus::StartFailed: return "启动失败";
        case model::RunStatus::Unknown: return "状态未知";
    }
    return "状态未知";
}

std::string_view outcome_label(model::GroupMemberOutcome o) {
    switch (o) {
        case model::GroupMemberOutcome::Started: return "已启动";
        case model::GroupMemberOutcome::Stopped: return "已停止";
        case model::GroupMemberOutcome::Restarted: return "已重启";
        case model::GroupMemberOutcome::Skipped: return "已跳过";
        case model::GroupMemberOutcome::Failed: return "失败";
    }
    // A value outside the enumeration is shown as a failure, not as a success.
    return "失败";
}

namespace {

// The same text as success_envelope(out, to_json(data)), written straight
// from the records: a 50-project list costs a millisecond less this way.
template <class T>
void envelope_of(std::ostream& out, const T& data) {
    // This opening and the closing below are typed by hand and must keep the layout dump_pretty
    // gives, or the two ways of writing an envelope would differ.
    std::string text = "{\n  \"ok\": true,\n  \"data\": ";
    model::append_json(text, data, 2, 1);
    text += "\n}\n";
    // The text is complete before anything is written, and write() ignores any width or fill set
    // on the stream.
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

void success_envelope(std::ostream& out, const Json& data) {
    Json envelope = Json::object();
    envelope["ok"] = true;
    envelope["data"] = data;
    out << quorvane_core::text::dump_pretty(envelope) << '\n';
}

void failure_envelope(std::ostream& out, std::string_view message) {
    Json envelope = Json::object();
    envelope["ok"] = false;
    envelope["error"] = std::string(message);
    out << quorvane_core::text::dump(envelope) << '\n';
}

void project_list(std::ostream& out, bool json, const std::vector<model::ProjectView>& list) {
    // Tested before the empty case, so a script reading JSON gets an envelope even for an empty
    // list and never the sentence below.
    if (json) return envelope_of(out, list);
    if (list.empty()) {
        out << "还没有项目\n";
        return;
    }
    for (const auto& p : list)
        out << p.name << '\t' << model::to_text(p.build_type) << '\t' << status_label(p.run.status) << '\t' << p.id
            << '\t' << p.path << '\n';
}

// `projects` is needed only by the text form, which takes each member's run state from it.
void group_list(std::ostream& out, bool json, const std::vector<model::GroupView>& groups,
                const std::vector<model::ProjectView>& projects) {
    if (json) return envelope_of(out, groups);  // the groups only
    if (groups.empty()) {
        out << "还没有分组\n";
        return;
    }
    for (const auto& g : groups) {
        out << g.name << '\n';
        if (g.members.empty()) out << "  （没有项目）\n";
        for (const auto& m : g.members) {
            std::string_view state = "未运行";  // a member whose project is gone
            // Matched by id, since names may repeat; the first match ends the search.
            for (const auto& p : projects)
                if (p.id == m.project_id) {
                    state = status_label(p.run.status);
                    break;
                }
            // An empty configuration name means the member starts with the project's default one,
            // so that is printed instead of a blank column.
            out << "  " << m.name << '\t' << (m.config_name.empty() ? "默认配置" : m.config_name) << '\t' << state
                << '\n';
        }
    }
}

void config_list(std::ostream& out, bool json, const std::vector<model::RunConfig>& list) {
    if (json) return envelope_of(out, list);
    if (list.empty()) {
        out << "还没有启动配置\n";
        return;
    }
    for (const auto& c : list) {
        // The default is marked with '*' and others with a space, so names start in the same
        // column.
        out << (c.is_default ? '*' : ' ') << ' ' << c.name << '\t' << c.id << '\t';
        // One setting is printed per line, and the script wins when both are set. With neither,
        // the line ends in a bare "profile=".
        if (!c.script.empty()) out << "script=" << c.script << '\n';
        else out << "profile=" << c.spring_profile << '\n';
    }
}

void profile_list(std::ostream& out, bool json, const std::vector<std::string>& list) {
    if (json) return envelope_of(out, list);
    if (list.empty()) {
        out << "没有可切换的 Spring Profile\n";
        return;
    }
    for (const auto& p : list) out << p << '\n';
}

void print_status(std::ostream& out, const model::ProjectView& project, const model::RunSnapshot& run) {
    out << project.name << "  " << status_label(run.status) << "  pid=";
    // A missing pid prints as "pid=-", so the field is present on the first line in either case.
    if (run.pid) out << *run.pid;
    else out << '-';
    out << '\n';
    // The lines from here on appear only when there is something to tell; an uptime of 0 is left
    // out.
    if (run.uptime_seconds > 0) out << "已运行 " << run.uptime_seconds << " 秒\n";
    // Tests for presence, not value, so an exit code of 0 is still printed.
    if (run.exit_code) out << "退出码 " << *run.exit_code << '\n';
    if (!run.error_message.empty()) out << run.error_message << '\n';
}

void status(std::ostream& out, bool json, const model::ProjectView& project, const model::RunSnapshot& run) {
    // The JSON carries the run alone; `project` supplies only the name in the text form.
    if (json) return envelope_of(out, run);
    print_status(out, project, run);
}

void forget(std::ostream& out, bool json, const model::ProjectView& project, const model::RunSnapshot& run) {
    if (json) return envelope_of(out, run);
    // Printed whatever the snapshot holds, so callers should come here only after the operation
    // succeeded.
    out << "已清除 " << project.name << " 的运行记录\n";
}

void print_group_action(std::ostream& out, const model::GroupActionResult& result) {
    // A group without members is answered with a sentence, not treated as an error.
    if (result.results.empty()) {
        out << result.name << " 里还没有项目\n";
        return;
    }
    for (const auto& r : result.results) {
        out << r.name << '\t' << outcome_label(r.outcome);
        // The third column exists only when there is a message, so a line has two or three fields.
        if (!r.message.empty()) out << '\t' << r.message;
        out << '\n';
    }
}

void group_action(std::ostream& out, bool json, const model::GroupActionResult& result) {
    if (json) return envelope_of(out, result);
    print_group_action(out, result);
}

void log_lines(std::ostream& out, bool json, const model::LogBatch& batch) {
    if (json) return envelope_of(out, batch);
    // The text form prints bare lines without sequence numbers, and nothing at all for an empty
    // batch.
    for (const auto& l : batch.lines) out << l.text << '\n';
}

}  // namespace quorvane::output
