#pragma once
// The named commands the page calls: one table, independent of the window
// toolkit. Each row names the command, the operation it calls, the page's
// keys in the order the operation takes them with their kinds, the thread it
// runs on and whether it needs the application's state. The page's manifest
// (desktop/web/commands.json) is written from the same rows.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app_handle.hpp"
#include "app_state.hpp"
#include "cli_install.hpp"
#include "text/text.hpp"
#include "window_port.hpp"

namespace quorvane_desktop_lib {

using quorvane_core::text::Json;
using Reply = std::expected<Json, std::string>;
using Answer = std::function<void(const Reply&)>;

struct CommandContext {
    // Null until the setup step has published it.
    std::shared_ptr<const AppState> state;
    std::shared_ptr<AppHandle> app;
    std::shared_ptr<CliInstaller> installer;
    // The window; only set for calls on the window's own thread.
    std::shared_ptr<WindowPort> window;
    std::string site;  // the maker's site, for open_site
};

// Workers run most commands; those touching the window (its dialog, its
// move-drag, its login item) run on the window's thread.
enum class CommandThread { worker, window };

// Whether `name` is one of the named commands.
bool is_command(std::string_view name);
// The thread `name` runs on; a worker for an unknown name, which answers
// that it is not found.
CommandThread command_thread(std::string_view name);

// Runs one command and hands its answer to `answer`: at once, or for the open
// dialog once it closes. Unknown names fail with "Command {name} not found".
// Never throws.
void dispatch_async(std::string_view name, const Json& args, const CommandContext& ctx, Answer answer);

// The same for a command that answers at once.
Reply dispatch(std::string_view name, const Json& args, const CommandContext& ctx);

// The same, answered as the bridge's envelope text ({"ok":true,"data":…} or
// {"ok":false,"error":…}); record answers are written as text directly.
std::string dispatch_envelope(std::string_view name, const Json& args, const CommandContext& ctx);

// The failure text of a command that needs the state before it is published.
std::string state_not_managed(std::string_view name);

// The table as the page's manifest: every command in order with its keys in
// order, each with its kind and whether it may be left out; the exact text of
// desktop/web/commands.json.
std::string command_manifest();

}  // namespace quorvane_desktop_lib
