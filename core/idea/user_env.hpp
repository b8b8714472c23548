#pragma once
// The few facts about the user's session that reading IDE files needs, taken
// once as a snapshot: callers run on several threads, and tests pass their own
// values instead of changing the process environment.

#include <optional>
#include <string>

namespace quorvane_core::idea {

struct UserEnv {
    std::optional<std::string> home;             // HOME (nullopt when unset)
    std::optional<std::string> userprofile;      // USERPROFILE
    std::optional<std::string> xdg_config_home;  // XDG_CONFIG_HOME
    std::string account_home;  // home folder of the user's account record, "" when none

    // The current process's values (getenv, getpwuid_r of the effective user).
    static UserEnv from_process();
};

// The value of "$USER_HOME$" in IDE paths: HOME when set and non-empty, else
// the account record's home, else "".
std::string idea_user_home(const UserEnv& env);

// The home folder of the IDE's Maven settings: HOME, or USERPROFILE only when
// HOME is unset; nullopt when the chosen value is unset or empty.
std::optional<std::string> maven_settings_home(const UserEnv& env);

}  // namespace quorvane_core::idea
