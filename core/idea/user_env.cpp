/*
 * Takes one snapshot of the home variables and the account record, and derives two home folders
 * from it by different rules. Only from_process reads the process; the two rule functions use just
 * the snapshot passed in.
 */
#include "idea/user_env.hpp"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace quorvane_core::idea {

namespace {

std::optional<std::string> env_value(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

std::string account_record_home() {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    // ERANGE means the buffer was too small for the record, so it doubles and the lookup runs
    // again, up to 1 MiB: from 16384 that is six doublings.
    while (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == ERANGE &&
           buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    if (found == nullptr || found->pw_dir == nullptr) return {};
    return found->pw_dir;
}

}  // namespace

UserEnv UserEnv::from_process() {
    UserEnv env;
    env.home = env_value("HOME");
    env.userprofile = env_value("USERPROFILE");
    env.xdg_config_home = env_value("XDG_CONFIG_HOME");
    env.account_home = account_record_home();
    return env;
}

std::string idea_user_home(const UserEnv& env) {
    if (env.home && !env.home->empty()) return *env.home;
    return env.account_home;
}

std::optional<std::string> maven_settings_home(const UserEnv& env) {
    // A set but empty HOME is still chosen here, so USERPROFILE is not tried.
    const std::optional<std::string>& chosen = env.home ? env.home : env.userprofile;
    if (!chosen || chosen->empty()) return std::nullopt;
    return chosen;
}

}  // namespace quorvane_core::idea
