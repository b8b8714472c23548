#pragma once
// A package-script action: one run of a Node project's package script beside
// the project's own run, kept in memory with its own output buffer.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "logs/log_buffer.hpp"
#include "model/records.hpp"

namespace quorvane_core::engine {

struct ActionLive {
    bool running = true;
    bool cancelling = false;
    // The waiter has seen the child end (not yet reaped): from then on its
    // pid may be reaped and handed out again, so nothing signals it.
    bool exited = false;
    std::string finished_at;
    std::optional<int32_t> exit_code;
    std::string error_message;
};

class ScriptAction {
public:
    ScriptAction(std::string project_id, std::string script, std::string started_at, std::vector<std::string> masks,
                 uint32_t pid)
        : project_id(std::move(project_id)), script(std::move(script)), started_at(std::move(started_at)),
          masks(std::move(masks)), pid(pid) {}

    const std::string project_id;
    const std::string script;
    const std::string started_at;
    const std::vector<std::string> masks;
    const uint32_t pid;

    void append(std::string_view stream, std::string_view text);
    void append_lines(std::string_view stream, std::span<std::string> lines);
    model::ScriptRun snapshot() const;
    logs::LogBuffer::Page query(uint64_t after, uint64_t limit, std::optional<std::string_view> grep,
                                std::optional<std::string_view> level, uint64_t& last_seq) const;

    bool running() const;
    // Sets `cancelling`; false when the child has already been reaped.
    bool begin_cancel();
    void note_exited();
    bool leader_alive() const;
    // Signals the group only while the leader is unreaped (at worst a zombie),
    // so the group id cannot name a stranger's group.
    void signal_group(int sig) const;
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
