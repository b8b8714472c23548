/*
 * Turns the enums of the records into their fixed texts and back, and builds a project's first
 * configuration. Writing indexes a text table by the enumerator's number; parsing searches the
 * same table and casts the index back, so both directions share one list.
 */
#include "model/records.hpp"

#include <array>
#include <string>
#include <utility>

#include "model/rules.hpp"

namespace quorvane_core::model {

namespace {

// Entries stand in the order of the BuildType enumerators; swapping two here without the enum
// would rename both values.
constexpr std::array<std::string_view, 4> build_type_texts = {"maven", "gradle", "jar", "node"};
constexpr std::array<std::string_view, 7> run_status_texts = {
    "idle", "starting", "running", "stopping", "stopped", "startFailed", "unknown"};
constexpr std::array<std::string_view, 5> outcome_texts = {"started", "stopped", "restarted",
                                                           "skipped", "failed"};

}  // namespace

// The value must be a declared enumerator, since it indexes the table directly.
std::string_view to_text(BuildType t) { return build_type_texts[static_cast<std::size_t>(t)]; }
std::string_view to_text(RunStatus s) { return run_status_texts[static_cast<std::size_t>(s)]; }
std::string_view to_text(GroupMemberOutcome o) { return outcome_texts[static_cast<std::size_t>(o)]; }

Result<BuildType> parse_build_type(std::string_view text) {
    for (std::size_t i = 0; i < build_type_texts.size(); ++i)
        if (build_type_texts[i] == text) return static_cast<BuildType>(i);
    return fail(Error::invalid("未知的构建类型: " + std::string(text)));
}

Result<RunStatus> parse_run_status(std::string_view text) {
    for (std::size_t i = 0; i < run_status_texts.size(); ++i)
        if (run_status_texts[i] == text) return static_cast<RunStatus>(i);
    return fail(Error::invalid("未知的运行状态: " + std::string(text)));
}

// The id stays empty, and fields not set here keep the defaults of RunConfig.
RunConfig RunConfig::new_default(std::string project_id, std::string jar_path) {
    RunConfig c;
    c.project_id = std::move(project_id);
    c.jar_path = std::move(jar_path);
    c.name = "本地开发";
    c.is_default = true;
    c.ready_mode = default_ready_mode();
    return c;
}

}  // namespace quorvane_core::model
