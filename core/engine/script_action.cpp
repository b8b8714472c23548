// One package-script action: its buffer, its state and its end.

#include "engine/script_action.hpp"

#include "engine/texts.hpp"
#include "model/time.hpp"
#include "version/version.hpp"

namespace quorvane_core::engine {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view action_cancelled_text = "已取消";

}  // namespace

// The buffer and the state have separate locks, and no method holds both, so reading output does
// not hold up a state query.
void ScriptAction::append(std::string_view stream, std::string_view text) {
    std::lock_guard hold(buf_mu_);
    logs_.push(stream, text, masks);
}

void ScriptAction::append_lines(std::string_view stream, std::span<std::string> lines) {
    std::lock_guard hold(buf_mu_);
    // Taken once under the lock, so all lines of a batch carry the same time.
    const std::string& ts = logs_.now();
    for (auto& l : lines) logs_.push(stream, l, masks, ts);
}

model::ScriptRun ScriptAction::snapshot() const {
    std::lock_guard hold(state_mu_);
    return model::ScriptRun{project_id,        script,           live_.running,   live_.cancelling, started_at,
                            live_.finished_at, live_.exit_code, live_.error_message};
}

logs::LogBuffer::Page ScriptAction::query(uint64_t after, uint64_t limit, std::optional<std::string_view> grep,
                                          std::optional<std::string_view> level, uint64_t& last_seq) const {
    std::lock_guard hold(buf_mu_);
    // Read under the same lock as the page, so no line can be added between the two.
    last_seq = logs_.last_seq();
    return logs_.query(after, limit, grep, level);
}

bool ScriptAction::running() const {
    std::lock_guard hold(state_mu_);
    return live_.running;
}

bool ScriptAction::cancelling() const {
    std::lock_guard hold(state_mu_);
    return live_.cancelling;
}

// Only sets the flag; `running` stays true until record_end. A false answer tells the caller that
// the end is already recorded.
bool ScriptAction::begin_cancel() {
    std::lock_guard hold(state_mu_);
    if (!live_.running) return false;
    live_.cancelling = true;
    return true;
}

void ScriptAction::record_end(std::optional<int32_t> code) {
    std::lock_guard hold(state_mu_);
    // The first end counts; a later call leaves its code and time untouched.
    if (!live_.running) return;
    live_.running = false;
    live_.exit_code = code;
    live_.finished_at = model::now_rfc3339();
    // Cancelling outranks the exit code: code 1 after a cancel reads 已取消, without one 退出码 1. Code
    // 0 or no code leaves the message empty.
    if (live_.cancelling) live_.error_message = std::string(action_cancelled_text);
    else if (code && *code != 0) live_.error_message = "退出码 " + std::to_string(*code);
}

void on_action_exit(ScriptAction& action, std::optional<int32_t> code) {
    // The closing line goes in before `running` turns false, so a client that
    // sees the end also finds the line.
    if (action.cancelling()) action.append("system", action_cancelled_text);
    else action.append("system", exited_line(code));
    action.record_end(code);
}

// The version is parsed before the folder is touched, so a malformed one changes no manifest.
Result<std::optional<std::string>> package_version_note(const fs::path& folder, std::string_view version) {
    auto parsed = version::parse_version(version);
    if (!parsed) return fail(parsed.error());
    auto labels = version::apply(folder, *parsed);
    if (!labels) return fail(labels.error());
    if (labels->empty()) return std::optional<std::string>{};
    std::string joined;
    // Labels a and b are joined as a、b.
    for (const auto& l : *labels) {
        if (!joined.empty()) joined += "、";
        joined += l;
    }
    return std::optional<std::string>("版本已设为 " + *parsed + "：" + joined);
}

}  // namespace quorvane_core::engine
