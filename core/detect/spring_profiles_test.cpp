/*
 * Pins down the profile readers with tables of input and expected result, and the folder functions
 * with real files in temporary trees. The scalar, token and format tests pass strings straight in.
 * The last two tests write files first and then check which ones win, which are skipped and how
 * names from both sources merge.
 */
#include "detect/spring_profiles.hpp"

#include <gtest/gtest.h>

#include "testing/temp_tree.hpp"

namespace quorvane_core::detect {
namespace {

using testing::TempTree;
using Opt = std::optional<std::string>;

// Each row is a whole YAML text. Rows expecting nullopt matter as much as the others: they fix
// which forms must not yield a profile, such as a key under a list dash or a nested key whose
// parents were cleared by "---".
TEST(SpringYaml, Cases) {
    struct Case {
        const char* name;
        std::string yaml;
        Opt want;
    };
    const Case cases[] = {
        {"nested", "spring:\n  profiles:\n    active: dev\n", "dev"},
        {"flat", "spring.profiles.active: dev\n", "dev"},
        {"crlf", "spring:\r\n  profiles:\r\n    active: dev\r\n", "dev"},
        {"tabs count two", "spring:\n\tprofiles:\n\t\tactive: tab\n", "tab"},
        {"list", "spring:\n  profiles:\n    active:\n      - dev\n      - local # note\n", "dev,local"},
        {"list at key indent", "spring:\n  profiles:\n    active:\n    - dev\n    - local\n", std::nullopt},
        {"comment inside list", "spring.profiles.active:\n  - a\n  # c\n\n  - b\nother: 1\n", "a,b"},
        {"list ended by key", "spring.profiles.active:\n  - a\nserver:\n  port: 1\n", "a"},
        {"quoted null then later", "spring.profiles.active: 'null'\nspring.profiles.active: prod\n", "prod"},
        {"tilde", "spring.profiles.active: ~\n", std::nullopt},
        {"NULL", "spring.profiles.active: NULL\n", std::nullopt},
        {"placeholder", "spring.profiles.active: ${APP_PROFILE:dev}\n", "dev"},
        {"placeholder no default", "spring.profiles.active: ${APP_PROFILE}\n", std::nullopt},
        {"placeholder empty default", "spring.profiles.active: ${APP_PROFILE: }\n", std::nullopt},
        {"comment cut", "spring.profiles.active: dev # the usual\n", "dev"},
        {"quoted keeps comment", "spring.profiles.active: 'dev # the usual'\n", "dev # the usual"},
        {"flow list raw", "spring.profiles.active: [dev, test]\n", "[dev, test]"},
        {"block scalar", "spring.profiles.active: |\n  dev\n", std::nullopt},
        {"separator ends list", "spring.profiles.active:\n  - a\n---\nspring.profiles.active: b\n", "a"},
        {"separator resets keys", "spring:\n  profiles:\n---\n    active: x\n", std::nullopt},
        {"second document", "spring:\n  x: 1\n---\nspring:\n  profiles:\n    active: y\n", "y"},
        {"sibling pops", "spring:\n  profiles:\n  active: no\n", std::nullopt},
        {"dash key ignored", "- spring.profiles.active: no\n", std::nullopt},
        {"quoted key not unquoted", "\"spring.profiles.active\": dev\n", std::nullopt},
        {"empty list", "spring.profiles.active:\n", std::nullopt},
    };
    // The row's name is printed on failure, since the multi-line YAML would be hard to recognise.
    for (const auto& c : cases) EXPECT_EQ(profile_from_yaml(c.yaml), c.want) << c.name;
}

// Covers both separators, both comment marks and a last line without LF. The row with an empty
// value followed by "late" expects nothing, because the first matching key ends the reading.
TEST(SpringProperties, Cases) {
    struct Case {
        std::string text;
        Opt want;
    };
    const Case cases[] = {
        {"spring.profiles.active=dev\n", "dev"},
        {"spring.profiles.active: prod\n", "prod"},
        {"  spring.profiles.active = a,b  \r\n", "a,b"},
        {"# spring.profiles.active=x\n! spring.profiles.active=y\nspring.profiles.active=z", "z"},
        {"spring.profiles.active=\nspring.profiles.active=late\n", std::nullopt},
        {"Spring.Profiles.Active=dev\n", std::nullopt},
        {"spring.profiles.active=${P:qa}\n", "qa"},
        {"a=b\nnothing here\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(profile_from_properties(c.text), c.want) << c.text;
}

// Shows how the cleaning steps combine: "'${P:x}'" loses its quotes first and then resolves to
// "x", while " #c" is trimmed to "#c" before the comment search, which then finds no space in
// front of the "#".
TEST(CleanProfileScalar, Cases) {
    const std::pair<std::string, Opt> cases[] = {
        {"  dev  ", "dev"}, {"", std::nullopt}, {"|", std::nullopt}, {">-", std::nullopt},
        {"\"x\"", "x"}, {"' x '", " x "}, {"''", std::nullopt}, {"'", "'"},
        {"'null'", std::nullopt}, {"\"~\"", std::nullopt}, {"nUlL", std::nullopt},
        {"dev #c", "dev"}, {"dev#c", "dev#c"}, {" #c", "#c"},
        {"${a:b:c}", "b:c"}, {"${}", std::nullopt}, {"${a:}", std::nullopt},
        {"'${P:x}'", "x"},
    };
    for (const auto& [raw, want] : cases) EXPECT_EQ(clean_profile_scalar(raw), want) << raw;
}

// Tokens are checked alone, then in lists. "dév" fails because only ASCII letters count.
TEST(SpringTokens, TokensAndLists) {
    for (auto ok : {"dev", "dev-1.eu_west", "9x", "A"}) EXPECT_TRUE(is_spring_profile_token(ok)) << ok;
    for (auto bad : {"", "-dev", ".dev", "a..b", "dév", "de v", "_x"})
        EXPECT_FALSE(is_spring_profile_token(bad)) << bad;
    // The last entry has an ideographic space (U+3000) after the comma, so trimming has to cover
    // more than ASCII blanks.
    for (auto ok : {"dev,local", " dev , local ", "dev", "a,\u3000b"})
        EXPECT_TRUE(is_spring_profile_list(ok)) << ok;
    for (auto bad : {"dev,", ",dev", "dev,,local", "", " ", "[dev, test]"})
        EXPECT_FALSE(is_spring_profile_list(bad)) << bad;
}

// The first three files each fail to answer in a different way: no such key, bytes that are not
// UTF-8, an empty value. The search must pass them all to reach "root".
TEST(ActiveSpringProfile, FileOrderAndSkips) {
    TempTree t;
    t.write("src/main/resources/application.yml", "server:\n  port: 8080\n");
    t.write("src/main/resources/application.yaml", "spring.profiles.active: \xFF\n");  // not UTF-8
    t.write("src/main/resources/application.properties", "spring.profiles.active=\n");
    t.write("application.yml", "spring:\n  profiles:\n    active: root\n");
    // Comes after application.yml in the search order, so its value must not appear.
    t.write("application.properties", "spring.profiles.active=never\n");
    EXPECT_EQ(active_spring_profile(t.root()), "root");
    // Rewriting the first path with a usable value makes it win over the project folder's file,
    // which is still there.
    t.write("src/main/resources/application.yml", "spring.profiles.active: first\n");
    EXPECT_EQ(active_spring_profile(t.root()), "first");
    // A folder with no application files gives no value rather than an error.
    TempTree none;
    EXPECT_EQ(active_spring_profile(none.root()), std::nullopt);
}

// One tree holds names that must be found beside near misses that must not, so a single comparison
// checks the whole walk. In the resources folder, the near misses are an empty profile, a double
// dot, a wrong extension, a wrong prefix and a space.
TEST(SpringProfileNames, WalkRulesAndActiveProfile) {
    TempTree t;
    for (auto f : {"application-dev.yml", "APPLICATION-Test.YAML", "application-local.properties",
                   "application-.yml", "application-a..b.yml", "application-dev.yml.bak",
                   "app-x.yml", "application-sp ace.yml"})
        t.write(std::string("src/main/resources/") + f, "");
    t.write("application-root.yml", "");  // the project folder itself counts
    // The walk enters "other", but files there do not count because the folder is neither the
    // start nor named config or resources.
    t.write("other/application-notconfig.yml", "");
    t.write("x/config/application-cfg.properties", "");
    // Folder names are compared in exact case, so "Config" does not count.
    t.write("x/Config/application-upper.properties", "");
    // Each skipped folder contains a "resources" folder that would count if the walk went in, so a
    // missing skip shows up as an extra name. "Build" and "DIST" check that case is ignored.
    for (auto skip : {"target", "node_modules", ".idea", "Build", "DIST"})
        t.write(std::string(skip) + "/resources/application-" + skip + "x.yml", "");
    // Depth: the root is 0; a folder 8 levels down is visited, 9 is not.
    t.write("1/2/3/4/5/6/7/resources/application-deep8.yml", "");
    t.write("1/2/3/4/5/6/7/8/resources/application-deep9.yml", "");
    // Linked folders are not followed; a linked file is not a regular file.
    TempTree elsewhere;
    // Would add "linked" if the walk followed the folder link below.
    elsewhere.write("resources/application-linked.yml", "");
    t.link("viaLink", elsewhere.root());
    t.write("real-file.yml", "");
    // The link's name fits the pattern and its target is a regular file, so only the link check
    // keeps "filelink" out.
    t.link("src/main/resources/application-filelink.yml", t / "real-file.yml");
    // "dev" is also a file's profile and must appear once; "extra" comes from this value alone.
    t.write("src/main/resources/application.yml", "spring.profiles.active: dev, extra ,bad name,[x]\n");

    // Byte order puts upper case first, so "Test" comes before "cfg".
    std::vector<std::string> want = {"Test", "cfg", "deep8", "dev", "extra", "local", "root"};
    EXPECT_EQ(spring_profile_names(t.root()), want);
}

}  // namespace
}  // namespace quorvane_core::detect
