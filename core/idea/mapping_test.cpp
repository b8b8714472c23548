/*
 * Tests the mapping from IDE configuration elements to run configurations, both as a whole and
 * through its helper functions. The MapConfig fixture supplies a temporary project, a fixed user
 * environment and an empty module map, and its tests mostly feed XML through the real parser
 * before mapping. The remaining tests call the path, Java home, environment and profile functions
 * directly. Many cases sit in tables whose loops print the input or a description on failure, so a
 * new case usually needs just one more row.
 */
#include "idea/mapping.hpp"

#include <gtest/gtest.h>

#include "idea/import.hpp"
#include "idea/testing.hpp"

namespace quorvane_core::idea {
namespace {

using model::BuildType;
using model::EnvVar;

// The one configuration element of an XML text.
Elem config_of(std::string_view xml) {
    // Uses EXPECT because ASSERT can't be used in a function that returns a value. A parse failure
    // is reported and an empty element returned, so the caller goes on without reading a missing
    // entry.
    auto parsed = parse_configurations(xml);
    EXPECT_TRUE(parsed.has_value()) << xml;
    EXPECT_EQ(parsed ? parsed->configurations.size() : 0u, 1u) << xml;
    return parsed && !parsed->configurations.empty() ? parsed->configurations.front() : Elem{};
}

// The account home differs from any home passed in, so a test can tell which of the two was used.
UserEnv env_with_home(std::string home) {
    UserEnv env;
    env.home = std::move(home);
    env.account_home = "/account/home";
    return env;
}

// The goals text goes inside the goals list, and extra becomes a sibling option next to that list.
// Both are inserted as raw XML, so the caller has to supply well-formed markup.
std::string maven_xml(std::string_view goals, std::string_view extra = "") {
    return std::string(R"(<configuration name="run" type="MavenRunConfiguration" factoryName="Maven">
  <MavenSettings><option name="myRunnerParameters"><MavenRunnerParameters>
    <option name="goals"><list>)") +
           std::string(goals) + R"(</list></option>)" + std::string(extra) +
           R"(</MavenRunnerParameters></option></MavenSettings></configuration>)";
}

// Nothing is escaped here, so the goal must already be valid inside an XML attribute.
std::string goal(std::string_view g) { return "<option value=\"" + std::string(g) + "\"/>"; }

// GoogleTest builds a new fixture object for each test, so folders and modules added by one test
// don't reach another.
class MapConfig : public ::testing::Test {
protected:
    testing::TempDir project;
    UserEnv env = env_with_home("/home/dev");
    // Stays empty unless a test fills it, so a module child in the XML finds no location and
    // module variables can't be used for folders.
    ModuleMap modules;

    // Parse problems surface as failures from config_of. The parser skips unnamed configurations,
    // so elements without a name have to go to map_config directly.
    std::optional<Imported> map(std::string_view xml, BuildType kind) {
        return map_config(config_of(xml), project.root(), kind, modules, env);
    }
};

// Covers the row match, the demand for a run goal or bootRun task, and the project check together;
// each row states whether an import results.
TEST_F(MapConfig, KindsFollowTheTableAndTheProjectKind) {
    struct Case {
        const char* what;
        std::string xml;
        BuildType project;
        bool imported;
        // Compared just for rows that expect an import, so refused rows leave it empty.
        std::string_view label;
    };
    const std::string boot =
        R"(<configuration name="Api" type="SpringBootApplicationConfigurationType" factoryName="Spring Boot"/>)";
    const std::string gradle = R"(<configuration name="g" type="GradleRunConfiguration" factoryName="Gradle">
        <ExternalSystemSettings><option name="taskNames"><list>TASKS</list></option></ExternalSystemSettings>
      </configuration>)";
    // Works on a copy, so the template keeps its marker for the next row. The 5 is the length of
    // "TASKS", and the search is case-sensitive, so it passes over "taskNames".
    auto with_tasks = [&](std::string_view tasks) {
        std::string x = gradle;
        x.replace(x.find("TASKS"), 5, tasks);
        return x;
    };
    // Some rows depend on match order. Maven type with factory Application is imported into a Jar
    // project because the Application row comes earlier and demands no goal. A factory with blanks
    // around it matches no row by itself, but next to a known type it still gives the trimmed
    // label.
    const Case cases[] = {
        {"Spring Boot in a jar project", boot, BuildType::Jar, true, "Spring Boot"},
        {"Spring Boot in a Node project", boot, BuildType::Node, false, ""},
        {"Application in a Gradle project",
         R"(<configuration name="M" type="Application" factoryName="Application"/>)", BuildType::Gradle, true,
         "Application"},
        {"Maven type with factory Application is an Application",
         R"(<configuration name="M" type="MavenRunConfiguration" factoryName="Application"/>)", BuildType::Jar,
         true, "Application"},
        {"blanks around the factory still label it", 
         R"(<configuration name="A" type="SpringBootApplicationConfigurationType" factoryName=" Spring Boot "/>)",
         BuildType::Maven, true, "Spring Boot"},
        {"the factory alone with blanks matches no row",
         R"(<configuration name="A" factoryName=" Spring Boot "/>)", BuildType::Maven, false, ""},
        {"unknown types: JAR application", R"(<configuration name="j" type="JarApplication" factoryName="JAR Application"/>)",
         BuildType::Jar, false, ""},
        {"unknown types: npm", R"(<configuration name="n" type="js.build_tools.npm" factoryName="npm"/>)",
         BuildType::Node, false, ""},
        {"Maven with clean install", maven_xml(goal("clean") + goal("install")), BuildType::Maven, false, ""},
        {"Maven without factory", 
         R"(<configuration name="m" type="MavenRunConfiguration"><option name="goals"><list><option value="spring-boot:run"/></list></option></configuration>)",
         BuildType::Maven, true, "Maven"},
        {"Maven run goal in a Gradle project", maven_xml(goal("spring-boot:run")), BuildType::Gradle, false, ""},
        {"spring-boot:run@dev", maven_xml(goal("spring-boot:run@dev")), BuildType::Maven, true, "Maven"},
        {"prefix:spring-boot:run", maven_xml(goal(" com.example:spring-boot:run ")), BuildType::Maven, true, "Maven"},
        {"plugin:run", maven_xml(goal("org.springframework.boot:spring-boot-maven-plugin:run")), BuildType::Maven,
         true, "Maven"},
        {"plugin with version:run", maven_xml(goal("org.springframework.boot:spring-boot-maven-plugin:3.2.0:run")),
         BuildType::Maven, false, ""},
        {"Maven without goals", maven_xml(""), BuildType::Maven, false, ""},
        {"Gradle \"bootRun\"", with_tasks(R"(<option value="&quot;bootRun&quot;"/>)"), BuildType::Gradle, true, "Gradle"},
        {"Gradle :app:bootRun", with_tasks(R"(<option value=":app:bootRun"/>)"), BuildType::Gradle, true, "Gradle"},
        {"Gradle bootRunDev", with_tasks(R"(<option value="bootRunDev"/>)"), BuildType::Gradle, false, ""},
        {"Gradle bootRun in a Maven project", with_tasks(R"(<option value="bootRun"/>)"), BuildType::Maven, false, ""},
        {"no attributes at all", "<configuration/>", BuildType::Maven, false, ""},
    };
    for (const auto& c : cases) {
        // Parsing skips unnamed configurations, so map the element directly.
        auto parsed = parse_configurations("<r>" + c.xml + "</r>");
        // Elements the parser skips leave this bare one in place. It has no attributes, which
        // map_config refuses at once, as the "no attributes at all" row expects.
        Elem e;
        e.name = "configuration";
        if (parsed && !parsed->configurations.empty()) e = parsed->configurations.front();
        auto got = map_config(e, project.root(), c.project, modules, env);
        EXPECT_EQ(got.has_value(), c.imported) << c.what;
        // A wrong import has already failed the check above, so the label is not compared for it
        // as well.
        if (got && c.imported) EXPECT_EQ(got->label, c.label) << c.what;
    }
}

TEST_F(MapConfig, NameIsOneLineAndRequired) {
    Elem e;
    e.name = "configuration";
    // The element is built by hand because XML can't carry a NUL character. The explicit length 11
    // counts every character, including the embedded NUL; without it the string would end there
    // and the blanks after it would go untested.
    e.attributes = {{"type", "Application"}, {"name", std::string("  a\nb\tc\0 \r\n", 11)}};
    auto got = map_config(e, project.root(), BuildType::Jar, modules, env);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->config.name, "a b c");
    // Index 1 is the name attribute. Its new value folds to empty text, which must refuse the
    // configuration just as a missing name does.
    e.attributes[1].second = "\t\n";
    EXPECT_FALSE(map_config(e, project.root(), BuildType::Jar, modules, env));
    // Removes the name entirely, so this covers the null attribute as opposed to the blank one.
    e.attributes.pop_back();
    EXPECT_FALSE(map_config(e, project.root(), BuildType::Jar, modules, env));
}

TEST_F(MapConfig, ApplicationFieldsAsTheIdeWritesThem) {
    // The folder has to exist, since a working directory that isn't there is mapped to empty text.
    project.dir("svc/api");
    auto got = map(R"(<configuration name="Main" type="Application" factoryName="Application" selected="TRUE">
    <option name="ALTERNATIVE_JRE_PATH" value="/usr/lib/jvm/java-17-openjdk-amd64" />
    <option name="ALTERNATIVE_JRE_PATH_ENABLED" value="true" />
    <option name="ACTIVE_PROFILES" value=" local " />
    <envs>
      <env name="DB_URL" value="jdbc:h2:mem" />
      <env name="DB_PASSWORD" value="s3cret" />
      <env name="API_TOKEN" />
      <env name="1ABC" value="x" />
      <env name="A-B" value="x" />
      <env name="MULTI" value="one&#10;two" />
    </envs>
    <option name="MAIN_CLASS_NAME" value="com.example.Main" />
    <module name="api" />
    <option name="PROGRAM_PARAMETERS" value="--port=8080&#10;--debug" />
    <option name="VM_PARAMETERS" value="-Xmx512m&#10;-Dfile.encoding=UTF-8" />
    <option name="WORKING_DIRECTORY" value="$PROJECT_DIR$/svc/api" />
    <method v="2"><option name="Make" enabled="true" /></method>
  </configuration>)", BuildType::Maven);
    ASSERT_TRUE(got);
    // The whole record is compared, so each field not set here must also come out at its default.
    // Build arguments, for instance, stay empty for an Application.
    model::RunConfig want;
    want.name = "Main";
    want.java_home = "/usr/lib/jvm/java-17-openjdk-amd64";
    want.working_directory = (project.root() / "svc/api").string();
    want.spring_profile = "local";
    want.jvm_args = "-Xmx512m -Dfile.encoding=UTF-8";
    want.program_args = "--port=8080 --debug";
    // API_TOKEN is absent because a secret without a value is skipped, while 1ABC and A-B are not
    // valid variable names. The line break inside MULTI becomes a space.
    want.env_vars = {EnvVar{"DB_URL", "jdbc:h2:mem", false, false},
                     EnvVar{"DB_PASSWORD", "s3cret", true, false},
                     EnvVar{"MULTI", "one two", false, false}};
    EXPECT_EQ(got->config, want);
    // The attribute is written "TRUE" in the XML, so this also shows that its case doesn't matter.
    EXPECT_TRUE(got->selected);
    EXPECT_EQ(got->kind, ConfigKind::Application);
}

TEST_F(MapConfig, MavenFieldsAndBuildArguments) {
    // Needed for the working directory. The pom under it is never created, because the mapping
    // passes its name on without looking for the file.
    project.dir("api");
    auto got = map(R"(<configuration name="api [spring-boot:run]" type="MavenRunConfiguration" factoryName="Maven">
    <MavenSettings>
      <option name="myGeneralSettings" />
      <option name="myRunnerSettings">
        <MavenRunnerSettings>
          <option name="environmentProperties"><map>
            <entry key="SPRING_PROFILES_ACTIVE" value="fromenv" />
            <entry key="GITHUB_TOKEN" value="ghp_x" />
          </map></option>
          <option name="jreName" value="#USE_PROJECT_JDK" />
          <option name="mavenProperties"><map>
            <entry key="spring-boot.run.jvmArguments" value="-Xmx1g" />
            <entry key="spring-boot.run.profiles" value="first" />
            <entry key="spring-boot.run.profiles" value="dev" />
            <entry key="spring-boot.run.arguments" value="--a=1" />
          </map></option>
          <option name="skipTests" value="True" />
        </MavenRunnerSettings>
      </option>
      <option name="myRunnerParameters">
        <MavenRunnerParameters>
          <option name="cmdOptions" value="-U -Pprod" />
          <option name="goals"><list>
            <option value="clean" />
            <option value="spring-boot:run" />
            <option value="verify" />
          </list></option>
          <option name="pomFileName" value="api/pom.xml" />
          <option name="profiles"><set>
            <option value="dev" /><option value="dev" /><option value="prod" /><option value="a b" />
          </set></option>
          <option name="projectsCmdOptionValues"><list>
            <option value="api" /><option value="x y" /><option value="core" />
          </list></option>
          <option name="workingDirPath" value="$PROJECT_DIR$/api" />
        </MavenRunnerParameters>
      </option>
    </MavenSettings>
  </configuration>)", BuildType::Maven);
    ASSERT_TRUE(got);
    // The Java home keeps its default: "#USE_PROJECT_JDK" is not an absolute path and so is
    // dropped.
    model::RunConfig want;
    want.name = "api [spring-boot:run]";
    want.working_directory = (project.root() / "api").string();
    // The last of the two spring-boot.run.profiles entries wins. Since the profile is then already
    // filled, SPRING_PROFILES_ACTIVE with "fromenv" can't replace it.
    want.spring_profile = "dev";
    want.jvm_args = "-Xmx1g";
    want.program_args = "--a=1";
    // The prod profile is missing from the end because cmdOptions already holds "-Pprod"; the
    // second dev is a duplicate, and "a b" and "x y" contain blanks. The run goal is removed from
    // between clean and verify.
    want.build_args = "-U -Pprod -DskipTests -Pdev -pl api,core -f api/pom.xml clean verify";
    // The profile variable is still passed on as an environment variable, although it did not
    // decide the profile.
    want.env_vars = {EnvVar{"SPRING_PROFILES_ACTIVE", "fromenv", false, false},
                     EnvVar{"GITHUB_TOKEN", "ghp_x", true, false}};
    EXPECT_EQ(got->config, want);
    EXPECT_EQ(got->kind, ConfigKind::Maven);
}

TEST_F(MapConfig, MavenBuildArgumentEdges) {
    struct Case {
        std::string extra;
        std::string_view build_args;
    };
    // The one goal is the run goal, which is left out, so the result comes from the extra options
    // alone. The default pom name and one with a blank add nothing, a profile already among the
    // command options is not repeated, and "yes" does not count as true for skipTests.
    const Case cases[] = {
        {R"(<option name="pomFileName" value="pom.xml"/>)", ""},
        {R"(<option name="pomFileName" value="my pom.xml"/>)", ""},
        {R"(<option name="cmdOptions" value="-Pdev -U"/><option name="profiles"><set><option value="dev"/></set></option>)",
         "-Pdev -U"},
        {R"(<option name="profiles"><set><option value="dev"/><option value="dev"/></set></option>)", "-Pdev"},
        {R"(<option name="skipTests" value="yes"/>)", ""},
    };
    for (const auto& c : cases) {
        auto got = map(maven_xml(goal("spring-boot:run"), c.extra), BuildType::Maven);
        ASSERT_TRUE(got) << c.extra;
        EXPECT_EQ(got->config.build_args, c.build_args) << c.extra;
    }
}

TEST_F(MapConfig, MavenWorkingDirectoryFallsBackOnlyWithoutWorkingDirPathValue) {
    project.dir("a");
    project.dir("b");
    auto wd = [&](std::string_view extra, std::string_view direct) {
        std::string xml = maven_xml(goal("spring-boot:run"), extra);
        // Places the option directly under the configuration element, where the fallback looks,
        // instead of among the nested Maven settings.
        xml.insert(xml.find("<MavenSettings>"), direct);
        auto got = map(xml, BuildType::Maven);
        // The marker keeps a refused configuration apart from an accepted one with an empty
        // working directory, which the last check expects.
        return got ? got->config.working_directory : "<none>";
    };
    const std::string direct = R"(<option name="WORKING_DIRECTORY" value="$PROJECT_DIR$/b"/>)";
    // Both options are present here, and the nested one wins. The next two checks drop its value
    // or the option itself, and either way the direct option is used.
    EXPECT_EQ(wd(R"(<option name="workingDirPath" value="$PROJECT_DIR$/a"/>)", direct), (project / "a").string());
    EXPECT_EQ(wd(R"(<option name="workingDirPath"/>)", direct), (project / "b").string());
    EXPECT_EQ(wd("", direct), (project / "b").string());
    // An empty value is still a value, so the direct option must not step in.
    EXPECT_EQ(wd(R"(<option name="workingDirPath" value=""/>)", direct), "");
}

TEST_F(MapConfig, GradleFields) {
    project.dir("app");
    auto got = map(R"(<configuration name="app [bootRun]" type="GradleRunConfiguration" factoryName="Gradle">
    <ExternalSystemSettings>
      <option name="env"><map><entry key="SERVER_PORT" value="9090" /></map></option>
      <option name="executionName" />
      <option name="externalProjectPath" value="$PROJECT_DIR$/app" />
      <option name="externalSystemIdString" value="GRADLE" />
      <option name="scriptParameters" value="--info&#10;--stacktrace" />
      <option name="taskDescriptions"><list /></option>
      <option name="taskNames"><list><option value=":app:bootRun" /></list></option>
      <option name="vmOptions" value="-Dspring-boot.run.profiles=staging" />
    </ExternalSystemSettings>
    <ExternalSystemDebugServerProcess>true</ExternalSystemDebugServerProcess>
    <method v="2" />
  </configuration>)", BuildType::Gradle);
    ASSERT_TRUE(got);
    // The expected profile comes out of the JVM arguments, found by the second lookup in
    // fill_profile. The argument itself stays in jvm_args, because the lookup does not consume it.
    model::RunConfig want;
    want.name = "app [bootRun]";
    want.working_directory = (project.root() / "app").string();
    want.jvm_args = "-Dspring-boot.run.profiles=staging";
    // The encoded line break between the two script parameters becomes a single space.
    want.build_args = "--info --stacktrace";
    want.spring_profile = "staging";
    want.env_vars = {EnvVar{"SERVER_PORT", "9090", false, false}};
    EXPECT_EQ(got->config, want);
    EXPECT_EQ(got->label, "Gradle");
}

TEST(ExpandIdeaPath, DecodesUrlsAndReplacesVariables) {
    UserEnv env = env_with_home("/home/dev");
    // These paths need not exist, since expansion works on text and does not touch the file
    // system.
    fs::path folder = "/work/p";
    ModuleLoc module{"/work/p/mod", "/work/p/mod/root"};
    struct Case {
        std::string_view in;
        bool with_module;
        std::string_view out;
    };
    // The byte FF is not valid UTF-8 and turns into the replacement character, EF BF BD.
    // Incomplete and invalid escapes stay literal, and so does an unknown variable, which the
    // callers detect by its dollar sign. Without a module both module variables give the project
    // folder.
    const Case cases[] = {
        {"file:///Users/x/p%20q", false, "/Users/x/p q"},
        {" %zz%2", false, "%zz%2"},
        {"%E4%BD%A0", false, "\xE4\xBD\xA0"},
        {"%FF", false, "\xEF\xBF\xBD"},
        {"file:///C:/p", false, "C:/p"},
        {"file://$PROJECT_DIR$/x", false, "/work/p/x"},
        {"$MODULE_DIR$|$MODULE_WORKING_DIR$", false, "/work/p|/work/p"},
        {"$MODULE_DIR$|$MODULE_WORKING_DIR$", true, "/work/p/mod|/work/p/mod/root"},
        {"$USER_HOME$/.jdks/17", false, "/home/dev/.jdks/17"},
        {"$UNKNOWN$/x", false, "$UNKNOWN$/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expand_idea_path(c.in, folder, c.with_module ? &module : nullptr, env), c.out) << c.in;

    // An empty HOME falls back to the account record.
    EXPECT_EQ(expand_idea_path("$USER_HOME$", folder, nullptr, env_with_home("")), "/account/home");
}

TEST(NormalizeWorkdir, ConfinesFoldersToTheProject) {
    testing::TempDir tmp;
    // The project sits one level below the temporary root, so the sibling folder, the home folder
    // and the link target all lie outside it.
    fs::path project = tmp.dir("proj");
    tmp.dir("proj/api/src");
    // Its name begins with the project's name, so a check that merely compared path text by prefix
    // would let it through.
    tmp.dir("proj-sibling");
    tmp.write("proj/file.txt", "x");
    // By its text the link lies inside the project, but it leads to the parent folder. The escape
    // row therefore passes only if links are resolved before the check.
    fs::create_directory_symlink(tmp.root(), project / "escape");
    UserEnv env = env_with_home(tmp.root().string());
    // The two folders differ so that swapping the module variables would be noticed.
    ModuleLoc module{project / "api", project / "api/src"};
    struct Case {
        std::string_view in;
        bool with_module;
        std::string out;
    };
    // Empty results cover several reasons: the project folder itself, a missing folder, a plain
    // file, places outside the project, and variables that can't be resolved. The relative row
    // shows that blanks are trimmed and ".." is folded before the path is returned.
    const Case cases[] = {
        {"$PROJECT_DIR$", false, ""},
        {"$PROJECT_DIR$/api", false, (project / "api").string()},
        {" api/src/../src ", false, (project / "api/src").string()},
        {"$PROJECT_DIR$/missing", false, ""},
        {"$PROJECT_DIR$/file.txt", false, ""},
        {"$PROJECT_DIR$/..", false, ""},
        {"$PROJECT_DIR$/../proj-sibling", false, ""},
        {"$PROJECT_DIR$/escape", false, ""},
        {"$USER_HOME$", false, ""},
        {"/etc", false, ""},
        {"$MODULE_WORKING_DIR$", false, ""},
        {"$MODULE_DIR$/src", false, ""},
        {"$MODULE_WORKING_DIR$", true, (project / "api/src").string()},
        {"$MODULE_DIR$", true, (project / "api").string()},
        {"$OTHER$", false, ""},
        {"   ", false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalize_workdir(c.in, project, c.with_module ? &module : nullptr, env), c.out) << c.in;
}

TEST(ConfiguredJavaHome, EnabledPathOrAbsoluteJreName) {
    UserEnv env = env_with_home("/home/dev");
    // The options are placed inside a named configuration, because the parser skips unnamed ones.
    auto java_home = [&](std::string_view options) {
        return configured_java_home(
            config_of("<configuration name=\"x\">" + std::string(options) + "</configuration>"), "/p", env);
    };
    // A perfectly usable path that is switched off, so any result in the next two checks must come
    // from jreName.
    const std::string disabled = R"(<option name="ALTERNATIVE_JRE_PATH" value="/jdk"/>
        <option name="ALTERNATIVE_JRE_PATH_ENABLED" value="false"/>)";
    EXPECT_EQ(java_home(disabled + R"(<x><option name="jreName" value="17"/></x>)"), "");
    EXPECT_EQ(java_home(disabled + R"(<x><option name="jreName" value="/opt/jdk-17"/></x>)"), "/opt/jdk-17");
    EXPECT_EQ(java_home(R"(<option name="ALTERNATIVE_JRE_PATH" value="$USER_HOME$/.jdks/21"/>
        <option name="ALTERNATIVE_JRE_PATH_ENABLED" value="true"/>)"), "/home/dev/.jdks/21");
    // The switch is on here, but a JDK name is not a path and there is no jreName to fall back to.
    EXPECT_EQ(java_home(R"(<option name="ALTERNATIVE_JRE_PATH" value="corretto-17"/>
        <option name="ALTERNATIVE_JRE_PATH_ENABLED" value="true"/>)"), "");
    // A module variable is refused outright, although expansion without a module would have
    // produced an absolute path under the project folder.
    EXPECT_EQ(java_home(R"(<option name="ALTERNATIVE_JRE_PATH" value="$MODULE_DIR$/jdk"/>
        <option name="ALTERNATIVE_JRE_PATH_ENABLED" value="true"/>)"), "");
    // The unknown variable keeps its dollar signs, which makes the value unusable.
    EXPECT_EQ(java_home(R"(<option name="jreName" value="$JDK$"/>)"), "");
    // The first direct option decides even without a value.
    EXPECT_EQ(java_home(R"(<option name="ALTERNATIVE_JRE_PATH_ENABLED"/>
        <option name="ALTERNATIVE_JRE_PATH_ENABLED" value="true"/><option name="ALTERNATIVE_JRE_PATH" value="/jdk"/>)"),
              "");
}

TEST(CollectEnv, SourcesInOrderWithSecretsAndValidKeys) {
    auto env = collect_env(config_of(R"(<configuration name="x">
      <envs>
        <env name=" SAME " value="from envs" />
        <env name="DB_PASSWORD" value="" />
        <env name="Api_Key" value="k" />
        <env value="no key" />
        <env name="   " value="blank key" />
      </envs>
      <option name="ENV_VARIABLES"><map>
        <entry key="SAME" value="from ENV_VARIABLES" />
        <entry key="ONLY_KEY" />
        <entry key="_UNDER9" value="u" />
      </map></option>
      <option name="env"><map>
        <entry key="DB_PASSWORD" value="hunter2" />
        <entry key="AWS_ACCESS_KEY_ID" value="AKIA" />
        <entry key="PRIVATE_KEY_PATH" value="/k" />
      </map></option>
      <option name="environmentProperties"><map>
        <entry key="DB_PASSWORD" value="later" />
        <entry key="MY_CREDENTIALS" value="c" />
        <entry key="PASSWDFILE" value="p" />
        <entry key="SESSION_SECRET" value="s" />
      </map></option>
    </configuration>)"));
    // Order follows acceptance, not first mention. DB_PASSWORD is empty in envs, so its key stays
    // free; it enters later with "hunter2", after _UNDER9, and the value "later" is ignored. SAME
    // is trimmed and keeps its first value. ONLY_KEY is not secret, so the collector would have
    // stored it with an empty value; its absence means the entry yields no pair to collect.
    std::vector<EnvVar> want{
        {"SAME", "from envs", false, false},       {"Api_Key", "k", true, false},
        {"_UNDER9", "u", false, false},            {"DB_PASSWORD", "hunter2", true, false},
        {"AWS_ACCESS_KEY_ID", "AKIA", true, false}, {"PRIVATE_KEY_PATH", "/k", true, false},
        {"MY_CREDENTIALS", "c", true, false},      {"PASSWDFILE", "p", true, false},
        {"SESSION_SECRET", "s", true, false},
    };
    EXPECT_EQ(env, want);
}

TEST(FillProfile, FirstSourceWithAValue) {
    struct Case {
        std::string profile, jvm, program;
        std::vector<EnvVar> env;
        std::string_view want;
    };
    // The third row gives "first" although the plugin property stands earlier in the text, because
    // the plain Spring property has priority. An unclosed quote makes the JVM arguments
    // unreadable, and the search moves on to the program arguments. Values from the environment
    // are taken with their blanks, and both the property and the variable name are case-sensitive.
    const Case cases[] = {
        {" kept ", "-Dspring.profiles.active=x", "", {}, " kept "},
        {"", "-Dspring.profiles.active= -Dspring.profiles.active=prod", "", {}, "prod"},
        {"", "-Dspring-boot.run.profiles=boot -Dspring.profiles.active=first", "", {}, "first"},
        {"", "-Dspring-boot.run.profiles=boot", "--spring.profiles.active=arg", {}, "boot"},
        {"", "-Dx=\"unclosed", "--spring.profiles.active=arg", {}, "arg"},
        {"", "\"-Dspring.profiles.active=quoted value\"", "", {}, "quoted value"},
        {"", "-DSPRING.profiles.active=no", "", {{"SPRING_PROFILES_ACTIVE", " env ", false, false}}, " env "},
        {"", "", "", {{"spring_profiles_active", "lower", false, false}}, ""},
    };
    for (const auto& c : cases) {
        // A new record per row keeps a profile filled by one case from hiding the lookup in the
        // next.
        model::RunConfig cfg;
        cfg.spring_profile = c.profile;
        cfg.jvm_args = c.jvm;
        cfg.program_args = c.program;
        cfg.env_vars = c.env;
        fill_profile(cfg);
        EXPECT_EQ(cfg.spring_profile, c.want) << c.jvm;
    }
}

}  // namespace
}  // namespace quorvane_core::idea
