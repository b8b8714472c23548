/*
 * Exercises the import from whole project trees on disk down to its single steps. The fixture
 * writes IDE files below a temporary "shop" project and calls the same entry point as the program,
 * with an environment whose home is the temporary folder. Results are compared either as full
 * RunConfig values or through summary, a compact string that shows order, a marker and the
 * default. The remaining tests call selection parsing, the default choice, the module map and the
 * tree builder directly.
 */
#include "idea/import.hpp"

#include <gtest/gtest.h>

#include "idea/idea.hpp"
#include "idea/testing.hpp"

namespace quorvane_core::idea {
namespace {

using model::BuildType;
using model::EnvVar;
using model::RunConfig;

// Only the home is set; the other fields keep their defaults, so the values do not come from the
// environment of the process running the tests.
UserEnv test_env(const fs::path& home) {
    UserEnv env;
    env.home = home.string();
    return env;
}

// A shared run configuration file as the IDE writes it into ".run".
std::string shared_file(std::string_view configurations) {
    return "<component name=\"ProjectRunConfigurationManager\">\n" + std::string(configurations) +
           "\n</component>\n";
}

// `inner` is raw XML placed inside the element, which lets a test add options without repeating
// the wrapper.
std::string app(std::string_view name, std::string_view inner = "") {
    return "<configuration default=\"false\" name=\"" + std::string(name) +
           "\" type=\"Application\" factoryName=\"Application\">" + std::string(inner) + "</configuration>";
}

// The `type` is what sets this apart from app(): the same name here yields a second entry under
// another label.
std::string boot(std::string_view name, std::string_view inner = "") {
    return "<configuration name=\"" + std::string(name) +
           "\" type=\"SpringBootApplicationConfigurationType\" factoryName=\"Spring Boot\">" +
           std::string(inner) + "</configuration>";
}

// name[label]* for each configuration, * marking the default.
std::string summary(const std::vector<RunConfig>& list) {
    std::string out;
    for (const RunConfig& c : list) {
        if (!out.empty()) out += ", ";
        // The middle part is jvm_args. Tests put a marker into VM_PARAMETERS to tell entries of
        // the same name apart, so "X|boot*" is the X whose marker is "boot", chosen as default.
        out += c.name + "|" + c.jvm_args + (c.is_default ? "*" : "");
    }
    return out;
}

class Import : public ::testing::Test {
protected:
    // Members are initialised in declaration order, and both `project` and `env` are built from
    // `tmp`, so it has to stay first.
    testing::TempDir tmp;
    fs::path project = tmp.dir("shop");
    UserEnv env = test_env(tmp.root());

    // `rel` is relative to the project folder, not to the temporary root.
    void write(std::string_view rel, std::string_view content) {
        tmp.write((fs::path("shop") / rel).string(), content);
    }
    std::vector<RunConfig> run(BuildType kind = BuildType::Maven) {
        return import_run_configs(project, kind, env);
    }
};

TEST_F(Import, ProjectWithoutIdeFilesImportsNothing) {
    EXPECT_TRUE(run().empty());
    // Creates the ".idea" folder with a file the import has no use for, so an existing folder
    // alone must not produce an entry.
    write(".idea/misc.xml", "<project/>");
    EXPECT_TRUE(run().empty());
}

// A Maven project with the files the IDE writes: a module list, module
// files, shared configurations of every kind in both folders and a workspace.
TEST_F(Import, ImportsTheIdesSharedConfigurations) {
    // The content root api/src has to exist, because a url that leads to no directory is ignored
    // and the root would stay at shop/api.
    tmp.dir("shop/api/src");
    tmp.dir("shop/web");
    tmp.dir("elsewhere");
    write(".idea/modules.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<project version="4">
  <component name="ProjectModuleManager">
    <modules>
      <module fileurl="file://$PROJECT_DIR$/api/api.iml" filepath="$PROJECT_DIR$/api/api.iml" />
      <module fileurl="file://$PROJECT_DIR$/shop.iml" filepath="$PROJECT_DIR$/shop.iml" />
    </modules>
  </component>
</project>)");
    // Two content roots are listed and the first decides, which is why the ApiApplication run
    // below is expected in api/src.
    write("api/api.iml", R"(<?xml version="1.0" encoding="UTF-8"?>
<module type="JAVA_MODULE" version="4">
  <component name="NewModuleRootManager" inherit-compiler-output="true">
    <exclude-output />
    <content url="file://$MODULE_DIR$/src"><sourceFolder url="file://$MODULE_DIR$/src/main/java" isTestSource="false" /></content>
    <content url="file://$MODULE_DIR$" />
  </component>
</module>)");
    // The content starts with the three bytes of a UTF-8 byte order mark, which must not make the
    // file unreadable. The "&#10;" between the two JVM options has to arrive as one space.
    write(".idea/runConfigurations/ApiApplication.xml", "\xEF\xBB\xBF" + shared_file(R"(
  <configuration default="false" name="ApiApplication" type="SpringBootApplicationConfigurationType" factoryName="Spring Boot">
    <module name="api" />
    <option name="SPRING_BOOT_MAIN_CLASS" value="com.example.api.ApiApplication" />
    <option name="ACTIVE_PROFILES" value="dev" />
    <option name="VM_PARAMETERS" value="-Xms256m&#10;-Xmx1g" />
    <option name="PROGRAM_PARAMETERS" value="--server.port=8081" />
    <option name="WORKING_DIRECTORY" value="$MODULE_WORKING_DIR$" />
    <option name="ALTERNATIVE_JRE_PATH" value="/usr/lib/jvm/java-17-openjdk-amd64" />
    <option name="ALTERNATIVE_JRE_PATH_ENABLED" value="true" />
    <envs>
      <env name="DB_PASSWORD" value="pa55" />
      <env name="LOG_LEVEL" value="debug" />
    </envs>
    <method v="2"><option name="Make" enabled="true" /></method>
  </configuration>)"));
    // The settings sit several levels down in nested options. From skipTests and the goals clean
    // and spring-boot:run, the expected build arguments are "-DskipTests clean", so the run goal
    // itself is not carried over.
    write(".run/shop [spring-boot_run].run.xml", shared_file(R"(
  <configuration default="false" name="shop [spring-boot:run]" type="MavenRunConfiguration" factoryName="Maven">
    <MavenSettings>
      <option name="myGeneralSettings" />
      <option name="myRunnerSettings">
        <MavenRunnerSettings>
          <option name="delegateBuildToMaven" value="false" />
          <option name="environmentProperties"><map><entry key="SPRING_PROFILES_ACTIVE" value="qa" /></map></option>
          <option name="jreName" value="#USE_PROJECT_JDK" />
          <option name="mavenProperties"><map /></option>
          <option name="passParentEnv" value="true" />
          <option name="runMavenInBackground" value="true" />
          <option name="skipTests" value="true" />
          <option name="vmOptions" value="" />
        </MavenRunnerSettings>
      </option>
      <option name="myRunnerParameters">
        <MavenRunnerParameters>
          <option name="cmdOptions" />
          <option name="profiles"><set /></option>
          <option name="goals"><list><option value="clean" /><option value="spring-boot:run" /></list></option>
          <option name="multimoduleDir" />
          <option name="pomFileName" value="pom.xml" />
          <option name="profilesMap"><map /></option>
          <option name="projectsCmdOptionValues"><list /></option>
          <option name="resolveToWorkspace" value="false" />
          <option name="workingDirPath" value="$PROJECT_DIR$" />
        </MavenRunnerParameters>
      </option>
    </MavenSettings>
    <method v="2" />
  </configuration>)"));
    // The working directory exists but lies outside the project, and the expected Worker below
    // carries none.
    write(".run/Worker.run.xml", shared_file(R"(
  <configuration default="false" name="Worker" type="Application" factoryName="Application">
    <option name="MAIN_CLASS_NAME" value="com.example.Worker" />
    <module name="shop" />
    <option name="WORKING_DIRECTORY" value="$PROJECT_DIR$/../elsewhere" />
    <method v="2"><option name="Make" enabled="true" /></method>
  </configuration>)"));
    // The expected lists for the Maven and the Gradle project both lack this JAR configuration, as
    // they do the npm one that follows.
    write(".run/shop.jar.run.xml", shared_file(R"(
  <configuration default="false" name="shop.jar" type="JarApplication" factoryName="JAR Application">
    <option name="JAR_PATH" value="$PROJECT_DIR$/target/shop.jar" />
    <method v="2" />
  </configuration>)"));
    write(".run/start.run.xml", shared_file(R"(
  <configuration default="false" name="start" type="js.build_tools.npm" nameIsGenerated="true">
    <package-json value="$PROJECT_DIR$/web/package.json" />
    <command value="run" />
    <scripts><script value="start" /></scripts>
    <node-interpreter value="project" />
    <envs />
    <method v="2" />
  </configuration>)"));
    // Appears in the Gradle result alone; the Maven run over the same files must leave it out.
    write(".run/bootRun.run.xml", shared_file(R"(
  <configuration default="false" name="bootRun" type="GradleRunConfiguration" factoryName="Gradle">
    <ExternalSystemSettings>
      <option name="externalProjectPath" value="$PROJECT_DIR$" />
      <option name="taskNames"><list><option value="bootRun" /></list></option>
    </ExternalSystemSettings>
    <method v="2" />
  </configuration>)"));
    // "Scratch" must not be imported, since the shared files already gave configurations. The
    // selection still counts, and the component ahead of RunManager must not stop the search for
    // it.
    write(".idea/workspace.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<project version="4">
  <component name="ChangeListManager"><list default="true" id="x" name="Changes" comment="" /></component>
  <component name="RunManager" selected="Application.Worker">
    <configuration name="Scratch" type="Application" factoryName="Application" />
    <list><item itemvalue="Application.Worker" /></list>
  </component>
</project>)");

    RunConfig api;
    api.name = "ApiApplication";
    api.java_home = "/usr/lib/jvm/java-17-openjdk-amd64";
    api.working_directory = (project / "api/src").string();
    api.spring_profile = "dev";
    api.jvm_args = "-Xms256m -Xmx1g";
    api.program_args = "--server.port=8081";
    // The third field is expected true for DB_PASSWORD and false for LOG_LEVEL, although the XML
    // marks neither variable in a special way.
    api.env_vars = {EnvVar{"DB_PASSWORD", "pa55", true, false}, EnvVar{"LOG_LEVEL", "debug", false, false}};
    RunConfig worker;
    worker.name = "Worker";
    worker.is_default = true;  // the workspace's selection
    RunConfig maven;
    maven.name = "shop [spring-boot:run]";
    maven.build_args = "-DskipTests clean";
    maven.spring_profile = "qa";
    maven.env_vars = {EnvVar{"SPRING_PROFILES_ACTIVE", "qa", false, false}};
    // Names compare by byte, so capitals come first: "ApiApplication", "Worker", then "shop
    // [spring-boot:run]". Comparing whole RunConfig values also catches a field that was filled in
    // unexpectedly.
    EXPECT_EQ(run(BuildType::Maven), (std::vector<RunConfig>{api, worker, maven}));

    // The same files in a Gradle project: no Maven run, but the Gradle one.
    auto gradle = run(BuildType::Gradle);
    // Stops the test here on a wrong size, as the lines below index up to 2.
    ASSERT_EQ(gradle.size(), 3u);
    EXPECT_EQ(gradle[0].name, "ApiApplication");
    EXPECT_EQ(gradle[1].name, "Worker");
    EXPECT_TRUE(gradle[1].is_default);
    EXPECT_EQ(gradle[2].name, "bootRun");
    EXPECT_TRUE(run(BuildType::Node).empty());
}

TEST_F(Import, ReadsFilesInPathOrderAndKeepsTheFirstOfEachLabelAndName) {
    // Written before a.run.xml on purpose: the marker "from-a" in the result shows that path order
    // decides, not the order of creation.
    write(".run/b.run.xml", shared_file(app("X", R"(<option name="VM_PARAMETERS" value="from-b"/>)")));
    write(".run/a.run.xml", shared_file(app("X", R"(<option name="VM_PARAMETERS" value="from-a"/>)") +
                                        boot("X", R"(<option name="VM_PARAMETERS" value="boot"/>)")));
    // The upper-case extension must be accepted, whereas the text file and the bare ".xml" below
    // must not contribute.
    write(".idea/runConfigurations/Z.XML", shared_file(app("W")));
    write(".idea/runConfigurations/notes.txt", shared_file(app("ignored")));
    write(".idea/runConfigurations/.xml", shared_file(app("dotfile")));
    // A directory with a matching extension is no regular file and has to be passed over.
    tmp.dir("shop/.run/folder.xml");
    // The link leads to a readable file, so its configurations are found a second time and removed
    // as duplicates. The link below it has no target and is not a file at all.
    fs::create_symlink(project / ".run/a.run.xml", project / ".run/c-link.xml");
    fs::create_symlink(project / ".run/missing", project / ".run/dangling.xml");
    // Application sorts before Spring Boot under the same name; the only
    // Spring Boot configuration becomes the default.
    EXPECT_EQ(summary(run()), "W|, X|from-a, X|boot*");
}

TEST_F(Import, SkipsDefaultTemporaryAndUnnamedConfigurationsWithTheirContent) {
    // "NestedInDefault" would qualify on its own but lies inside a skipped configuration, so it
    // goes with it. "yes" and "true " are not the exact word "true", so those two entries stay.
    write(".run/all.run.xml", shared_file(
        R"(<configuration default="TRUE" name="Tmpl" type="Application">)" + app("NestedInDefault") +
        "</configuration>" +
        R"(<configuration temporary="true" name="Temp" type="Application"/>)" +
        R"(<configuration name="  " type="Application"><x/></configuration>)" +
        R"(<configuration type="Application"/>)" +
        R"(<configuration default="yes" name="Yes" type="Application"/>)" +
        R"(<configuration default="true " name="Spaced" type="Application"/>)"));
    // Neither a selection nor a Spring Boot entry exists and there are two configurations, so the
    // default falls to index 0, "Spaced".
    EXPECT_EQ(summary(run()), "Spaced|*, Yes|");
}

TEST_F(Import, AMalformedFileContributesNothing) {
    write(".run/a.run.xml", shared_file(app("Good")));
    // The configuration is complete before the mismatched end tag, yet the whole file is
    // discarded, because a reader error returns no partial result.
    write(".run/b.run.xml", "<component>" + app("BeforeFault") + "</wrong>");
    write(".run/c.run.xml", "<component>" + app("Open"));  // ends inside the component: fine
    // Unlike the file above it, the text ends while the configuration itself is open, which makes
    // the parse fail.
    write(".run/d.run.xml", "<component><configuration name=\"Unclosed\" type=\"Application\">");
    // The byte E9 followed by a quote is not valid UTF-8, and the file is expected to contribute
    // nothing.
    write(".run/e.run.xml", "<component>" + app("Latin\xE9") + "</component>");
    EXPECT_EQ(summary(run()), "Good|*, Open|");
}

TEST_F(Import, WorkspaceGivesOnlyTheSelectionWhenSharedFilesImportSomething) {
    // Two entries share the name "Api", so a selection has to match the label as well to reach the
    // second one.
    write(".run/a.run.xml", shared_file(app("Api") + boot("Api") + app("Main")));
    // The scan stops at the first RunManager, even without a selection there,
    // and a fault after it does not matter.
    write(".idea/workspace.xml", R"(<project>
      <component name="RunManager" selected="Spring Boot.Api">)" + app("FromWorkspace") + R"(</component>
      <component name="RunManager" selected="Application.Main"/>
      </broken>)");
    // "FromWorkspace" is absent, as the workspace is consulted for its selection alone.
    EXPECT_EQ(summary(run()), "Api|, Api|*, Main|");

    // The first RunManager has no selection and ends the scan, so the second one's "Main" must not
    // become the default.
    write(".idea/workspace.xml", R"(<project><component name="RunManager"/>
      <component name="RunManager" selected="Application.Main"/></project>)");
    EXPECT_EQ(summary(run()), "Api|, Api|*, Main|");  // the only Spring Boot one

    // Here the fault comes before the RunManager, so no selection is read and the lone Spring Boot
    // entry wins again.
    write(".idea/workspace.xml", R"(<project></broken><component name="RunManager" selected="Main"/>)");
    EXPECT_EQ(summary(run()), "Api|, Api|*, Main|");
}

TEST_F(Import, WorkspaceConfigurationsWhenSharedFilesHaveNone) {
    // A JAR configuration does not map in a Maven project, so the shared files exist but yield
    // nothing and the workspace takes over.
    write(".run/jar.run.xml", shared_file(R"(<configuration name="j" type="JarApplication"/>)"));
    // The first RunManager names no selection, so the full parse takes the second one's. Its
    // spaces are trimmed to the label "Application" and the name "Main". The temporary "Main" is
    // skipped.
    write(".idea/workspace.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<project version="4">
  <component name="RunManager">
    <configuration name="Other" type="Application" factoryName="Application" />
  </component>
  <component name="RunManager" selected=" Application . Main ">
    <configuration name="Main" type="Application" factoryName="Application">
      <option name="MAIN_CLASS_NAME" value="com.example.Main" />
    </configuration>
    <configuration name="Main" type="Application" factoryName="Application" temporary="true" />
    <configuration name="Boot" type="SpringBootApplicationConfigurationType" factoryName="Spring Boot" />
  </component>
</project>)");
    // Without the selection the default would be "Boot", the lone Spring Boot entry, so the mark
    // on "Main" proves that the selection was used.
    EXPECT_EQ(summary(run()), "Boot|, Main|*, Other|");
}

TEST(ParseSelection, SplitsAtTheFirstPoint) {
    struct Case {
        std::string_view in;
        std::optional<Selection> out;
    };
    // Covers a name that itself contains points, spaces around both parts, a missing label, a
    // blank name after the point, an empty label, and text made of an ASCII and an ideographic
    // space.
    const Case cases[] = {
        {"Application.com.example.Main", Selection{"Application", "com.example.Main"}},
        {" Spring Boot . Api ", Selection{"Spring Boot", "Api"}},
        {"Api", Selection{"", "Api"}},
        {"Api. ", Selection{"", "Api."}},
        {".Api", Selection{"", "Api"}},
        {" \u3000", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = parse_selection(c.in);
        // Both sides must agree on being empty before either is dereferenced.
        ASSERT_EQ(got.has_value(), c.out.has_value()) << c.in;
        if (got) {
            EXPECT_EQ(got->label, c.out->label) << c.in;
            EXPECT_EQ(got->name, c.out->name) << c.in;
        }
    }
}

TEST(AssignDefault, FirstRuleThatYieldsAnIndexDecides) {
    // Fills in just the fields that assign_default consults; the rest of Imported keeps its
    // defaults.
    auto item = [](std::string name, std::string label, ConfigKind kind, bool selected = false) {
        Imported i;
        i.config.name = std::move(name);
        i.label = std::move(label);
        i.kind = kind;
        i.selected = selected;
        return i;
    };
    const auto A = ConfigKind::Application, B = ConfigKind::SpringBoot, M = ConfigKind::Maven;
    struct Case {
        const char* what;
        std::vector<Imported> list;
        std::optional<Selection> selection;
        std::size_t want;
    };
    // The cases follow the order of the rules. In the third, the name "a" matches but the label
    // "Maven" does not, so the selection fails as a whole and the entry marked selected, index 1,
    // is taken.
    const Case cases[] = {
        {"selection with label", {item("Api", "Application", A), item("Api", "Spring Boot", B)},
         Selection{"Spring Boot", "Api"}, 1},
        {"selection without label matches any", {item("Api", "Application", A), item("Api", "Spring Boot", B)},
         Selection{"", "Api"}, 0},
        {"selection that matches nothing falls to selected", {item("a", "Application", A), item("b", "Application", A, true)},
         Selection{"Maven", "a"}, 1},
        {"the only Spring Boot", {item("a", "Application", A), item("b", "Application", A), item("c", "Spring Boot", B)},
         std::nullopt, 2},
        {"one configuration", {item("m", "Maven", M)}, std::nullopt, 0},
        {"first of two Spring Boot", {item("a", "Application", A), item("b", "Spring Boot", B), item("c", "Spring Boot", B)},
         std::nullopt, 1},
        {"index 0", {item("a", "Maven", M), item("b", "Application", A)}, std::nullopt, 0},
    };
    // Taken by value because assign_default changes the list and the table is const.
    for (auto c : cases) {
        assign_default(c.list, c.selection);
        // Checks each flag and not just the wanted one, so a second default would fail too.
        for (std::size_t i = 0; i < c.list.size(); ++i)
            EXPECT_EQ(c.list[i].config.is_default, i == c.want) << c.what << " #" << i;
    }
    std::vector<Imported> empty;
    // A selection is given although there is nothing to choose from; the list must come back
    // empty.
    assign_default(empty, Selection{"", "x"});
    EXPECT_TRUE(empty.empty());
}

TEST(ModuleMap, ReadsModulesAndTheirFirstContentRoot) {
    testing::TempDir tmp;
    fs::path project = tmp.dir("p");
    tmp.dir("p/api/src");
    tmp.dir("p/web");
    // Eight entries leave four modules: "api", "web", "broken" and "rel". The bare ".iml" has no
    // extension, $UNKNOWN$ stays unresolved, and the three entries with the stem "api" collapse
    // into the last.
    tmp.write("p/.idea/modules.xml", R"(<project><component name="ProjectModuleManager"><modules>
        <module filepath="$PROJECT_DIR$/api/api.iml" />
        <module filepath="$PROJECT_DIR$/web/web.iml" />
        <module filepath="$PROJECT_DIR$/web/broken.iml" />
        <module filepath="$PROJECT_DIR$/.iml" />
        <module filepath="$UNKNOWN$/x.iml" />
        <module filepath="$PROJECT_DIR$/other/api.iml" />
        <module filepath="$PROJECT_DIR$/api/api.iml" />
        <module filepath="rel.iml" />
      </modules></component></project>)");
    // The first content url is the module folder, so the root stays at p/api even though p/api/src
    // exists as well.
    tmp.write("p/api/api.iml", R"(<module><component name="NewModuleRootManager">
        <content url="file://$MODULE_DIR$" /><content url="file://$MODULE_DIR$/src" /></component></module>)");
    tmp.write("p/web/web.iml", R"(<module><content url="file://$MODULE_DIR$/missing" /></module>)");
    // The url leads to an existing directory, but the end tag does not match, so the value is not
    // used and the root remains the module folder.
    tmp.write("p/web/broken.iml", R"(<module><content url="file://$MODULE_DIR$/../api/src" /></wrong>)");
    ModuleMap map = read_module_map(project, test_env(tmp.root()));
    ASSERT_EQ(map.size(), 4u);
    EXPECT_EQ(map.at("api").dir, project / "api");
    EXPECT_EQ(map.at("api").root, project / "api");  // a later entry replaced the other/api.iml one
    EXPECT_EQ(map.at("web").root, project / "web");  // the content root does not exist
    EXPECT_EQ(map.at("broken").root, project / "web");
    EXPECT_EQ(map.at("rel").dir, project);  // no parent: the project folder
    EXPECT_EQ(map.at("rel").root, project);

    // The module entry precedes the fault and is well formed, yet the map must be empty: a damaged
    // module list counts as absent.
    tmp.write("p/.idea/modules.xml", R"(<modules><module filepath="$PROJECT_DIR$/api/api.iml"/></mod>)");
    EXPECT_TRUE(read_module_map(project, test_env(tmp.root())).empty());
}

TEST(ParseConfigurations, DeepNestingNeedsNoRecursion) {
    // Nesting depth comes from the user's files; building, querying and
    // freeing the tree must not use the call stack per level.
    constexpr int depth = 100000;
    // The option sits below all the levels, so finding it forces a walk through the full depth.
    std::string xml = R"(<component><configuration name="Deep" type="Application">)";
    for (int i = 0; i < depth; ++i) xml += "<a>";
    xml += R"(<option name="VM_PARAMETERS" value="-Xmx1g"/>)";
    for (int i = 0; i < depth; ++i) xml += "</a>";
    xml += "</configuration></component>";
    auto parsed = parse_configurations(xml);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->configurations.size(), 1u);
    // Covers the query side: deep_option has to reach the innermost element through 100000
    // parents.
    EXPECT_EQ(deep_option(parsed->configurations.front(), "VM_PARAMETERS"), "-Xmx1g");
    // An empty module map and a default environment are enough here, as the configuration names no
    // module. Freeing `parsed` when the test ends covers the destructor at the same depth.
    auto mapped = map_config(parsed->configurations.front(), "/p", BuildType::Jar, {}, UserEnv{});
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->config.name, "Deep");
}

}  // namespace
}  // namespace quorvane_core::idea
