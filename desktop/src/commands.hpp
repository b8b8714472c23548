#pragma once
// The named commands the page calls: a plain table, independent of the window
// toolkit. Each body takes its arguments by key, calls one operation and
// answers its JSON form or a failure text.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app_handle.hpp"
#include "app_state.hpp"
#include "cli_install.hpp"
#include "text/text.hpp"

namespace quorvane_desktop_lib {

using quorvane_core::text::Json;
using Reply = std::expected<Json, std::string>;

struct CommandContext {
    // Null until the setup step has published it.
    std::shared_ptr<const AppState> state;
    std::shared_ptr<AppHandle> app;
    std::shared_ptr<CliInstaller> installer;
    // The window's move-drag; only set for calls on the window's own thread.
    std::function<void()> begin_window_drag;
    std::string site;  // the maker's site, for open_site
};

// Whether `name` is one of the named commands.
bool is_command(std::string_view name);
// Commands that touch the window itself and so run on its thread.
bool runs_on_window_thread(std::string_view name);

// Runs one command. Unknown names fail with "Command {name} not found".
// Never throws.
Reply dispatch(std::string_view name, const Json& args, const CommandContext& ctx);

// The same, answered as the bridge's envelope text ({"ok":true,"data":…} or
// {"ok":false,"error":…}); record answers are written as text directly.
std::string dispatch_envelope(std::string_view name, const Json& args, const CommandContext& ctx);

// The failure text of a command that needs the state before it is published.
std::string state_not_managed(std::string_view name);

}  // namespace quorvane_desktop_lib
