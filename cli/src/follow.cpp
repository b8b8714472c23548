#include "follow.hpp"

#include <algorithm>
#include <ostream>
#include <thread>

#include "model/json.hpp"
#include "output.hpp"

namespace quorvane {

using quorvane_core::Error;
using quorvane_core::fail;
using quorvane_core::Status;
namespace model = quorvane_core::model;

namespace {

// The last state seen decides. A run that ended without an exit code and was
// not cancelled was killed by a signal (or never got going): reporting that
// as success would let a build killed by the OOM killer pass in CI.
Status finish(const model::ScriptRun& last, bool json, std::ostream& out) {
    if (last.error_message == "已取消") return fail(Error::invalid("已取消"));
    if (last.exit_code && *last.exit_code != 0)
        return fail(Error::invalid("退出码 " + std::to_string(*last.exit_code)));
    if (!last.exit_code) {
        // Only seen when the run vanished while we were following it.
        if (last.running) return fail(Error::invalid("脚本的运行记录已消失，无法确认执行结果"));
        if (!last.error_message.empty()) return fail(Error::invalid(last.error_message));
        return fail(Error::invalid("脚本没有正常退出（没有退出码，可能被信号终止）"));
    }
    if (json) output::success_envelope(out, model::to_json(last));
    else out << "退出码 " << *last.exit_code << '\n';
    return {};
}

}  // namespace

Status wait_script(model::Operations& ops, const model::ProjectView& project, bool json,
                   bool opening_line, std::ostream& out, std::chrono::milliseconds pause) {
    auto first = ops.script_run(project.id);
    if (!first) return fail(std::move(first.error()));
    if (!*first) return fail(Error::invalid("没有正在执行的动作"));
    model::ScriptRun last = std::move(**first);
    if (!json && opening_line) out << "正在执行 " << project.name << " 的 " << last.script << '\n' << std::flush;

    uint64_t after = 0;
    int idle = 0;
    for (;;) {
        // With after 0 the first page holds only the latest lines kept, so
        // output written before we started may be partly skipped.
        auto page = ops.script_logs(project.id, {.after = after, .limit = script_page_lines});
        if (!page) return fail(std::move(page.error()));
        if (!json) {
            for (const auto& line : page->lines) out << line.text << '\n';
            out << std::flush;
        }
        if (!page->lines.empty()) after = page->lines.back().seq;
        bool full = page->lines.size() >= script_page_lines;

        auto state = ops.script_run(project.id);
        if (!state) return fail(std::move(state.error()));
        if (!*state) break;  // the run vanished: the state seen last decides
        last = std::move(**state);
        if (last.running) {
            if (!full) std::this_thread::sleep_for(pause);
            idle = 0;
            continue;
        }
        // One more page after the end takes in the last lines; the second idle
        // poll with a drained page finishes. (If the desktop records the exit
        // before its readers have drained the pipes, lines can still be late;
        // nothing here can see them.)
        idle = std::min(idle + 1, 255);
        if (idle >= 2 && !full) break;
    }
    return finish(last, json, out);
}

}  // namespace quorvane
