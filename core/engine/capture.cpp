// What a run's threads do with its output, its exit and its readiness probe.

#include <thread>

#include "engine/engine.hpp"
#include "model/rules.hpp"
#include "process/http_probe.hpp"

namespace quorvane_core::engine {

using model::OutputClass;

void Engine::on_output(const std::shared_ptr<Instance>& inst, std::string_view stream, std::span<std::string> lines,
                       model::ReadyMode::Kind ready) {
    auto picked = inst->append_lines(stream, lines, [](std::string_view raw) {
        return model::classify_output(raw) != OutputClass::None;
    });
    for (const auto& p : picked) {
        // The line itself decides; the message is the line as the log shows it.
        OutputClass cls = model::classify_output(p.raw);
        bool changed = false;
        if (cls == OutputClass::StartFailure) changed = inst->mark_start_failed(p.text);
        else if (cls == OutputClass::Started && ready == model::ReadyMode::Kind::SpringLog) changed = inst->mark_running();
        if (changed) (void)persist(*inst);
    }
}

void Engine::on_exit(const std::shared_ptr<Instance>& inst, std::optional<int32_t> code) {
    // The exit is recorded before its line is logged: whoever has seen the
    // line then also sees the ended run in its status.
    inst->on_process_exit(code);
    inst->append("system", code ? "进程已退出，退出码 " + std::to_string(*code) : std::string("进程已退出"));
    (void)persist(*inst);
}

void Engine::poll_http(const std::shared_ptr<Instance>& inst, const std::string& url) {
    while (inst->status() == model::RunStatus::Starting) {
        if (process::http_ready(url)) {
            if (inst->mark_running()) (void)persist(*inst);
            return;
        }
        std::this_thread::sleep_for(options_.probe_interval);
    }
}

}  // namespace quorvane_core::engine
