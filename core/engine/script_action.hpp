#pragma once
// A package-script action: one run of a Node project's package script beside
// the project's own run, kept in memory with its own output buffer.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "logs/log_buffer.hpp"
#include "model/records.hpp"
#include "process/child_run.hpp"

namespace quorvane_core::engine {

struct ActionLive {
    bool running = true;
    bool cancelling = false;
    std::string finished_at;
    std::optional<int32_t> exit_code;
    std::string error_message;
};

class ScriptAction {
public:
    ScriptAction(std::string project_id, std::string script, std::string started_at, std::vector<std::string> masks,
                 std::shared_ptr<process::ChildRun> child)
        : project_id(std::move(project_id)), script(std::move(script)), started_at(std::move(started_at)),
          masks(std::move(masks)), child(std::move(child)) {}

    const std::string project_id;
    const std::string script;
    const std::string started_at;
    const std::vector<std::string> masks;
    // Its pid is never signalled once the waiter has seen the end.
    const std::shared_ptr<process::ChildRun> child;

    void append(std::string_view stream, std::string_view text);
    void append_lines(std::string_view stream, std::span<std::string> lines);
    model::ScriptRun snapshot() const;
    logs::LogBuffer::Page query(uint64_t after, uint64_t limit, std::optional<std::string_view> grep,
                                std::optional<std::string_view> level, uint64_t& last_seq) const;

    bool running() const;
    // Sets `cancelling`; false when the child has already been reaped.
    bool begin_cancel();
    // Records the end once; answers whether this call recorded it.
    void record_end(std::optional<int32_t> code);
    bool cancelling() const;

private:
    mutable std::mutex buf_mu_;
    logs::LogBuffer logs_;
    mutable std::mutex state_mu_;
    ActionLive live_;
};

// The waiter's callback: the closing line, then the end under the state lock.
void on_action_exit(ScriptAction& action, std::optional<int32_t> code);

// Writes `version` into the folder's manifests; the note naming them, or none
// when no manifest carried a version.
Result<std::optional<std::string>> package_version_note(const std::filesystem::path& folder,
                                                        std::string_view version);

}  // namespace quorvane_core::engine
