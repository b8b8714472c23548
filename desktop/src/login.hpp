#pragma once
// Starting the projects marked for autostart when the application was started
// by the login session, and the answer the page reads about it.

#include <functional>
#include <string>
#include <vector>

#include "app_state.hpp"
#include "text/text.hpp"

namespace quorvane_desktop_lib {

// True when any argument, the program's own included, is exactly "--autostart".
bool launched_at_login(const std::vector<std::string>& argv);

using LoginOperation = std::function<std::vector<std::string>()>;
// Starts `body` on a named detached thread; false when it cannot be created.
using ThreadStarter = std::function<bool(std::string name, std::function<void()> body)>;

// Sets the running flag, then runs `op` on the "quorvane-login" thread, which
// stores its texts and only then clears the flag.
void schedule_login_projects(const AppState& state, LoginOperation op, ThreadStarter start);
void schedule_login_projects(const AppState& state);

// {"pending":…,"errors":[…]}: the flag is read before the list is copied.
quorvane_core::text::Json login_autostart_result(const AppState& state);

}  // namespace quorvane_desktop_lib
