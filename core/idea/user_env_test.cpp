/*
 * Checks both home rules against one table of HOME and USERPROFILE values with a fixed account
 * home, and checks that a snapshot of the real process finds an account home.
 */
#include "idea/user_env.hpp"

#include <gtest/gtest.h>

namespace quorvane_core::idea {
namespace {

UserEnv make(std::optional<std::string> home, std::optional<std::string> profile) {
    UserEnv env;
    env.home = std::move(home);
    env.userprofile = std::move(profile);
    env.account_home = "/account";
    return env;
}

TEST(UserEnv, TheTwoHomeRulesStayApart) {
    struct Case {
        std::optional<std::string> home, profile;
        std::string idea_home;                    // $USER_HOME$ in run configurations
        std::optional<std::string> maven_home;    // home of the Maven settings
    };
    // The second row is where the rules part: an empty HOME falls back to the account home for
    // one, yet still shuts out USERPROFILE for the other.
    const Case cases[] = {
        {"/h", "/w", "/h", "/h"},
        {"", "/w", "/account", std::nullopt},
        {std::nullopt, "/w", "/account", "/w"},
        {std::nullopt, "", "/account", std::nullopt},
        {std::nullopt, std::nullopt, "/account", std::nullopt},
    };
    for (const auto& c : cases) {
        UserEnv env = make(c.home, c.profile);
        EXPECT_EQ(idea_user_home(env), c.idea_home) << c.home.value_or("<unset>");
        EXPECT_EQ(maven_settings_home(env), c.maven_home) << c.home.value_or("<unset>");
    }
}

// Passes only where the effective user has an account record with a home folder.
TEST(UserEnv, FromProcessFindsTheAccountHome) {
    // Only reads; the test never changes the environment.
    EXPECT_FALSE(UserEnv::from_process().account_home.empty());
}

}  // namespace
}  // namespace quorvane_core::idea
