/*
 * Tests reading, expanding, choosing and applying the IDE's Maven settings. The first three groups
 * are tables run on in-memory values, while the last uses a fixture that builds a project and a
 * home folder in a temporary directory. There, settings files with chosen modification times show
 * which source wins and which configuration fields may change.
 */
#include "idea/maven_settings.hpp"

#include <gtest/gtest.h>

#include "idea/idea.hpp"
#include "idea/testing.hpp"

namespace quorvane_core::idea {
namespace {

using model::BuildType;
using model::RunConfig;

// The settings element sits inside an option element of its own, as well as a component. Parsing
// therefore has to count depth from the settings element, or these outer levels would hide the
// options.
std::string settings(std::string_view options) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<project version="4">
  <component name="MavenImportPreferences">
    <option name="generalSettings">
      <MavenGeneralSettings>)" +
           std::string(options) + R"(
      </MavenGeneralSettings>
    </option>
  </component>
</project>)";
}

// The value goes in unescaped, so callers must keep quotes, ampersands and angle brackets out of
// it. The tag is self-closing and so reaches the parser as an Empty event.
std::string option(std::string_view name, std::string_view value) {
    return "<option name=\"" + std::string(name) + "\" value=\"" + std::string(value) + "\" />";
}

TEST(ParseMavenGeneral, DirectOptionsOfTheFirstSettingsElement) {
    struct Case {
        const char* what;
        std::string xml;
        std::optional<MavenRaw> want;
    };
    // Expected values follow the field order of MavenRaw: custom home, home, type, user settings
    // file, local repository. In the deeper-options case, x raises the depth to 2, so "/deep" is
    // skipped; its end tag returns to 1, and "/r" is taken from the start tag of the next option.
    const Case cases[] = {
        {"options as the IDE writes them",
         settings(option("customMavenHome", " /opt/maven ") + option("mavenHomeTypeForPersistence", "CUSTOM") +
                  option("userSettingsFile", "${user.home}/.m2/settings.xml") + option("localRepository", "") +
                  option("localRepository", "/repo") + option("unknown", "x")),
         MavenRaw{"/opt/maven", "", "CUSTOM", "${user.home}/.m2/settings.xml", "/repo"}},
        {"the first non-empty value wins",
         settings(option("mavenHome", "/a") + option("mavenHome", "/b") + "<option name=\"mavenHome\"/>"),
         MavenRaw{"", "/a", "", "", ""}},
        {"deeper options are ignored, an option with content counts",
         settings("<x>" + option("mavenHome", "/deep") + "</x><option name=\"localRepository\" value=\"/r\"><y/></option>"),
         MavenRaw{"", "", "", "", "/r"}},
        {"an empty settings element is found", "<p><MavenGeneralSettings/></p>", MavenRaw{}},
        {"the first settings element with content ends the reading",
         "<MavenGeneralSettings/>" + settings(option("mavenHome", "/1")) + settings(option("mavenHome", "/2")) +
             "</broken>",
         MavenRaw{"", "/1", "", "", ""}},
        {"no settings element", "<project><component name=\"RunManager\"/></project>", std::nullopt},
        {"a reader error even after the element began",
         "<MavenGeneralSettings>" + option("mavenHome", "/m") + "</wrong>", std::nullopt},
        {"a tag cut off by the end of the text is an error",
         "<project><MavenGeneralSettings>" + option("mavenHome", "/m") + "<option name=\"localRepository\"",
         std::nullopt},
        {"a truncated workspace after whole options",
         "<project><MavenGeneralSettings>" + option("mavenHome", "/m"), MavenRaw{"", "/m", "", "", ""}},
    };
    // Comparing optionals keeps "no element" (nullopt) apart from "an element without options" (an
    // empty MavenRaw).
    for (const auto& c : cases) EXPECT_EQ(parse_maven_general(c.xml), c.want) << c.what;
}

TEST(ExpandMavenPath, HomeAndProjectVariables) {
    UserEnv env;
    // Both variables are set, so each "/h" expected below also shows that HOME is preferred.
    env.home = "/h";
    env.userprofile = "/winhome";
    fs::path folder = "/work/p";
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // For " ~/tools/maven " the blanks are trimmed and "~/" is replaced, giving "/h/tools/maven".
    // "~x" matches neither tilde form, stays relative and becomes "".
    const Case cases[] = {
        {" ~/tools/maven ", "/h/tools/maven"},
        {"~", "/h"},
        {"~x", ""},
        {"${user.home}/.m2/settings.xml", "/h/.m2/settings.xml"},
        {"$USER_HOME$/a:${USER_HOME}/b", "/h/a:/h/b"},
        {"$PROJECT_DIR$/.mvn/settings.xml", "/work/p/.mvn/settings.xml"},
        {"${PROJECT_DIR}/repo", "/work/p/repo"},
        {"${env.M2}/repo", ""},
        {"repo", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(expand_maven_path(c.in, folder, env), c.out) << c.in;

    // USERPROFILE only when HOME is unset; an empty HOME expands nothing.
    UserEnv profile_only;
    profile_only.userprofile = "/winhome";
    EXPECT_EQ(expand_maven_path("~/m", folder, profile_only), "/winhome/m");
    UserEnv empty_home;
    empty_home.home = "";
    empty_home.userprofile = "/winhome";
    EXPECT_EQ(expand_maven_path("~/m", folder, empty_home), "");
    // With no home the variable keeps its dollar sign, which is enough to reject the path.
    EXPECT_EQ(expand_maven_path("${user.home}/m", folder, UserEnv{}), "");
}

TEST(FinalizeMaven, ChoosesTheHomeByItsType) {
    UserEnv env;
    env.home = "/h";
    struct Case {
        MavenRaw raw;
        std::string_view home;
    };
    // The type is compared without regard to case, so "custom" here works like "CUSTOM" elsewhere.
    // In the second row both homes are set and the custom one wins; "maven3" has no separator and
    // is taken for a label.
    const Case cases[] = {
        {{"/opt/maven", "", "custom", "", ""}, "/opt/maven"},
        {{"/opt/maven", "/other", "", "", ""}, "/opt/maven"},
        {{"/opt/maven", "", "WRAPPER", "", ""}, ""},
        {{"", "~/tools/maven", "", "", ""}, "/h/tools/maven"},
        {{"", "maven3", "", "", ""}, ""},
        {{"", "Bundled (Maven 3)", "BUNDLED", "", ""}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(finalize_maven(c.raw, "/p", env).maven_home, c.home) << c.raw.maven_home;

    // "/s.xml" is absolute and turns its override on, while the relative "repo" is dropped by
    // expansion and leaves its override off.
    auto s = finalize_maven({"", "", "", "/s.xml", "repo"}, "/p", env);
    EXPECT_EQ(s, (MavenIdeaSettings{"", "/s.xml", "", true, false}));
}

// Holds a project folder and a home folder under one temporary directory, with an environment
// whose home points there, so lookups do not depend on the machine running the tests.
class ApplySettings : public ::testing::Test {
protected:
    // Must stay the first member: members are initialised in declaration order, and the next two
    // use it.
    testing::TempDir tmp;
    fs::path project = tmp.dir("proj");
    UserEnv env = [&] {
        UserEnv e;
        e.home = (tmp / "home").string();
        return e;
    }();

    // Writes a default settings file for one product folder and returns its path. Only the
    // relative order of the times given matters.
    fs::path global(std::string_view product, std::string_view options, long mtime) {
        fs::path p = tmp.write("home/.config/JetBrains/" + std::string(product) + "/options/project.default.xml",
                               settings(options));
        // Set after the write, since writing the file updates its time.
        testing::set_mtime(p, mtime);
        return p;
    }
    // Builds a fresh pair on each call, so a test can compare changed configurations with an
    // untouched pair.
    static std::vector<RunConfig> two_configs() {
        RunConfig empty;
        empty.name = "empty";
        RunConfig filled;
        filled.name = "filled";
        filled.maven_home = "/mine/maven";
        filled.user_settings_file = "/mine/settings.xml";
        filled.user_settings_override = false;
        // Blank but not empty, to show whether a field is trimmed before it is judged.
        filled.local_repository = " ";
        return {empty, filled};
    }
};

TEST_F(ApplySettings, WorkspaceSettingsFillOnlyEmptyFields) {
    tmp.write("proj/.idea/workspace.xml",
              settings(option("customMavenHome", "/opt/maven") + option("mavenHomeTypeForPersistence", "CUSTOM") +
                       option("userSettingsFile", "${user.home}/.m2/settings.xml") +
                       option("localRepository", "$PROJECT_DIR$/.m2repo")));
    // Must not show up in the results, because the search ends at the workspace.
    global("IntelliJIdea2024.1", option("mavenHome", "/global"), 2000);
    auto configs = two_configs();
    apply_idea_maven_settings(project, BuildType::Maven, configs, env);
    std::string home = (tmp / "home").string();
    EXPECT_EQ(configs[0].maven_home, "/opt/maven");
    EXPECT_EQ(configs[0].user_settings_file, home + "/.m2/settings.xml");
    EXPECT_TRUE(configs[0].user_settings_override);
    EXPECT_EQ(configs[0].local_repository, (project / ".m2repo").string());
    EXPECT_TRUE(configs[0].local_repository_override);
    EXPECT_EQ(configs[1].maven_home, "/mine/maven");
    EXPECT_EQ(configs[1].user_settings_file, "/mine/settings.xml");
    // The workspace does supply a settings file, so a true value here would mean the flag was
    // copied without its path.
    EXPECT_FALSE(configs[1].user_settings_override);
    EXPECT_EQ(configs[1].local_repository, (project / ".m2repo").string());  // blank counts as empty

    // Other build types return before a source is read, even though the workspace still holds
    // usable settings.
    for (BuildType other : {BuildType::Gradle, BuildType::Jar, BuildType::Node}) {
        auto untouched = two_configs();
        apply_idea_maven_settings(project, other, untouched, env);
        EXPECT_EQ(untouched, two_configs());
    }
}

TEST_F(ApplySettings, NewestGlobalDefaultsWhenTheWorkspaceHasNone) {
    // Well-formed but without a settings element, so the search goes on to the default files.
    tmp.write("proj/.idea/workspace.xml", "<project><component name=\"RunManager\"/></project>");
    global("IdeaIC2023.3", option("mavenHome", "/older"), 1000);
    global("IntelliJIdea2024.2", option("mavenHome", "/newest"), 3000);
    global("IntelliJIdea2024.1", option("mavenHome", "/middle"), 2000);
    // This and the next file are newer than "/newest", so they would win if the folder name check
    // were looser or ignored case.
    global("WebStorm2024.2", option("mavenHome", "/not-idea"), 4000);
    global("intellijidea2025.1", option("mavenHome", "/wrong-case"), 5000);
    // A newer file without settings is passed over.
    tmp.write("home/.config/JetBrains/IdeaIC2025.1/options/project.default.xml", "<project/>");
    testing::set_mtime(tmp / "home/.config/JetBrains/IdeaIC2025.1/options/project.default.xml", 6000);

    auto files = jetbrains_default_files(env);
    std::vector<fs::path> want;
    for (auto name : {"IdeaIC2025.1", "IntelliJIdea2024.2", "IntelliJIdea2024.1", "IdeaIC2023.3"})
        want.push_back(tmp / "home/.config/JetBrains" / name / "options/project.default.xml");
    // The file without settings is still listed, and first, since listing looks at times only; it
    // is passed over later, when parsed.
    EXPECT_EQ(files, want);

    auto configs = two_configs();
    apply_idea_maven_settings(project, BuildType::Maven, configs, env);
    EXPECT_EQ(configs[0].maven_home, "/newest");
    // The chosen file sets only the Maven home, and the other options are not looked up in older
    // files.
    EXPECT_EQ(configs[0].user_settings_file, "");
    EXPECT_FALSE(configs[0].user_settings_override);

    // A malformed workspace is passed over as well.
    tmp.write("proj/.idea/workspace.xml",
              "<project><MavenGeneralSettings>" + option("mavenHome", "/ws") + "<x></y></MavenGeneralSettings>");
    // The mismatched end tag comes after "/ws" was captured, so that value has to be thrown away.
    configs = two_configs();
    apply_idea_maven_settings(project, BuildType::Maven, configs, env);
    EXPECT_EQ(configs[0].maven_home, "/newest");

    // XDG_CONFIG_HOME, when absolute, is where the IDE keeps its options.
    UserEnv xdg = env;
    // The home still has its default files, so "/xdg" shows that this folder replaces the one
    // below the home and is not added to it.
    xdg.xdg_config_home = (tmp / "xdg").string();
    tmp.write("xdg/JetBrains/IdeaIC2022.1/options/project.default.xml", settings(option("mavenHome", "/xdg")));
    configs = two_configs();
    apply_idea_maven_settings(project, BuildType::Maven, configs, xdg);
    EXPECT_EQ(configs[0].maven_home, "/xdg");
    // A relative value is ignored, which brings back the four matching files below the home.
    xdg.xdg_config_home = "relative";
    EXPECT_EQ(jetbrains_default_files(xdg).size(), 4u);
}

TEST_F(ApplySettings, AnEmptyWorkspaceElementEndsTheSearch) {
    tmp.write("proj/.idea/workspace.xml", settings(option("mavenHome", "")));
    global("IntelliJIdea2024.1", option("mavenHome", "/global"), 2000);
    auto configs = two_configs();
    apply_idea_maven_settings(project, BuildType::Maven, configs, env);
    // The Maven home stays empty instead of becoming "/global".
    auto want = two_configs();
    want[1].local_repository = "";  // blank counts as empty and takes the empty setting
    EXPECT_EQ(configs, want);
}

TEST_F(ApplySettings, NoHomeMeansNoGlobalFiles) {
    global("IntelliJIdea2024.1", option("mavenHome", "/global"), 2000);
    UserEnv none;
    EXPECT_TRUE(jetbrains_default_files(none).empty());
    UserEnv empty;
    empty.home = "";
    // An empty HOME still counts as set, so USERPROFILE is not consulted; the next case leaves
    // HOME unset and finds the file.
    empty.userprofile = (tmp / "home").string();
    EXPECT_TRUE(jetbrains_default_files(empty).empty());
    UserEnv profile;
    profile.userprofile = (tmp / "home").string();
    EXPECT_EQ(jetbrains_default_files(profile).size(), 1u);

    auto configs = two_configs();
    apply_idea_maven_settings(project, BuildType::Maven, configs, none);
    // The project has no workspace file here, so no source exists and even the blank repository
    // keeps its space, unlike with an empty settings element.
    EXPECT_EQ(configs, two_configs());
    std::vector<RunConfig> no_configs;
    apply_idea_maven_settings(project, BuildType::Maven, no_configs, env);
    EXPECT_TRUE(no_configs.empty());
}

}  // namespace
}  // namespace quorvane_core::idea
