// The status records and their JSON forms. "state" always comes first and
// optional keys are left out, never null: the page tests for their presence.

#include <type_traits>

#include "updater/updater.hpp"

namespace quorvane_desktop_lib::updater {

namespace {

// Serves both Available and Downloaded, so the two states give the page the same keys for an
// offer. A key added here shows up in both.
void write_offer(Json& j, const UpdateOffer& o) {
    j["currentVersion"] = o.current_version;
    j["version"] = o.version;
    if (o.release_notes) j["releaseNotes"] = *o.release_notes;
    j["updatePolicy"] = o.update_policy;
    if (o.min_supported_version) j["minSupportedVersion"] = *o.min_supported_version;
    j["forceUpdate"] = o.force_update;
}

}  // namespace

std::string_view state_name(const UpdaterStatus& status) {
    // Listed in the order of the variant's alternatives, because index() picks the name: index 2
    // gives "available". Adding or moving an alternative in UpdaterStatus needs the same change
    // here, or states get the wrong name or the read runs past the array.
    static constexpr std::string_view names[] = {"idle",        "checking",   "available",
                                                 "not-available", "downloading", "downloaded",
                                                 "error"};
    return names[status.index()];
}

Json to_json(const UpdaterStatus& status) {
    Json j = Json::object();
    j["state"] = std::string(state_name(status));
    std::visit(
        [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            // The branch is chosen at compile time for each alternative, so a branch may use
            // fields that the other alternatives do not have.
            if constexpr (std::is_same_v<T, state::Idle> || std::is_same_v<T, state::Checking>) {
                j["currentVersion"] = s.current_version;
            } else if constexpr (std::is_same_v<T, state::Available> ||
                                 std::is_same_v<T, state::Downloaded>) {
                write_offer(j, s.offer);
            } else if constexpr (std::is_same_v<T, state::NotAvailable>) {
                j["currentVersion"] = s.current_version;
                if (s.message) j["message"] = *s.message;
            } else if constexpr (std::is_same_v<T, state::Downloading>) {
                j["currentVersion"] = s.current_version;
                j["version"] = s.version;
                j["percent"] = s.percent;
                j["transferred"] = s.transferred;
                j["total"] = s.total;
                j["updatePolicy"] = s.update_policy;
                if (s.min_supported_version) j["minSupportedVersion"] = *s.min_supported_version;
                j["forceUpdate"] = s.force_update;
            } else {
                // Takes whatever type the branches above did not name, which is how the error
                // state gets here. A new alternative that also has current_version and message
                // would compile into this branch unnoticed, so give it a branch of its own.
                j["currentVersion"] = s.current_version;
                j["message"] = s.message;
            }
        },
        status);
    return j;
}

Json to_json(const InstallResult& result) {
    Json j = Json::object();
    j["ok"] = result.ok;
    if (result.message) j["message"] = *result.message;
    return j;
}

}  // namespace quorvane_desktop_lib::updater
