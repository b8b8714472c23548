// The records of control answers as the command-line tool reads them: the
// first byte picks the record, the rest is the answer's "data" text. Where
// the direct reader takes the text, the general path must read the same
// record from it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "client/direct.hpp"
#include "client/document.hpp"
#include "client/read.hpp"
#include "text/text.hpp"

namespace {

namespace qc = quorvane_core::client;
namespace qm = quorvane_core::model;

template <class T>
void read_as(std::string_view text, std::optional<qc::Json>& doc) {
    constexpr bool direct = (std::is_same_v<T, qm::RunSnapshot> || std::is_same_v<T, qm::ScriptRun> ||
                             std::is_same_v<T, qm::ProjectView> || std::is_same_v<T, qm::GroupView> ||
                             std::is_same_v<T, qm::GroupActionResult> || std::is_same_v<T, qm::LogBatch> ||
                             std::is_same_v<T, std::vector<qm::ProjectView>> ||
                             std::is_same_v<T, std::vector<qm::GroupView>>);
    std::optional<T> fast;
    if constexpr (direct) fast = qc::read_direct<T>(text);
    if (!doc) {
        if (fast) __builtin_trap();  // taken directly, refused by the parser
        return;
    }
    auto general = qc::read_value<T>(*doc);
    if constexpr (direct)
        if (fast && (!general || !(*fast == *general))) __builtin_trap();
}

using Reader = void (*)(std::string_view, std::optional<qc::Json>&);
constexpr Reader readers[] = {
    read_as<qm::RunSnapshot>,
    read_as<qm::ScriptRun>,
    read_as<qm::ProjectView>,
    read_as<qm::GroupView>,
    read_as<qm::GroupMemberView>,
    read_as<qm::GroupActionResult>,
    read_as<qm::GroupMemberResult>,
    read_as<qm::LogLine>,
    read_as<qm::LogBatch>,
    read_as<qm::RunConfig>,
    read_as<qm::EnvVar>,
    read_as<qm::RunStatus>,
    read_as<qm::BuildType>,
    read_as<qm::GroupMemberOutcome>,
    read_as<std::vector<qm::ProjectView>>,
    read_as<std::vector<qm::GroupView>>,
    read_as<std::vector<qm::RunConfig>>,
    read_as<std::vector<std::string>>,
    read_as<std::optional<qm::ScriptRun>>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // The client refuses an answer that is not UTF-8 before parsing it.
    if (!quorvane_core::text::is_valid_utf8(text)) return 0;
    std::optional<qc::Json> doc;
    if (auto parsed = qc::parse_document(text)) doc = std::move(*parsed);
    readers[data[0] % std::size(readers)](text, doc);
    return 0;
}
