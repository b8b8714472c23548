/*
 * Checks the command builders and the environment helpers against exact argument lists,
 * environments and error messages. File checks run on temporary folder trees with real execute
 * bits, so wrapper, Maven, JDK and jar lookups meet actual files. The larger tests are tables:
 * each row starts from a fresh configuration, changes a few fields and compares the outcome.
 * Gradle quoting is tested by round trip, with a small model of Gradle's splitter that reads back
 * what the code under test wrote.
 */
#include "launch/commands.hpp"

#include <gtest/gtest.h>

#include "testing/temp_tree.hpp"

namespace quorvane_core::launch {
namespace {

using testing::TempTree;

// Gives "<ok>" for success, so one string comparison shows both an unexpected success and a wrong
// message.
std::string err(const auto& r) { return r ? std::string("<ok>") : r.error().message; }

// Ant's Commandline.translateCommandline, which Gradle's --args option uses:
// blanks separate, ' and " runs quote, no escapes, adjacent runs join.
std::optional<std::vector<std::string>> gradle_split(std::string_view s) {
    enum { normal, in_single, in_double } state = normal;
    std::vector<std::string> out;
    std::string cur;
    // True just after a closing quote. It tells "" (an empty argument) from two blanks in a row,
    // which add nothing.
    bool last_quoted = false;
    for (char c : s) {
        if (state == in_single || state == in_double) {
            // Only the kind of quote that opened the run closes it; the other kind is plain text,
            // which is how '"' yields a double quote.
            if (c == (state == in_single ? '\'' : '"')) {
                last_quoted = true;
                state = normal;
            } else {
                cur += c;
            }
            continue;
        }
        // A quote opens a run without ending the current argument, so adjacent runs join. Only a
        // space separates; a tab or line break stays part of the text.
        if (c == '\'') state = in_single;
        else if (c == '"') state = in_double;
        else if (c == ' ') {
            if (last_quoted || !cur.empty()) out.push_back(cur);
            cur.clear();
        } else cur += c;
        last_quoted = false;
    }
    if (state != normal) return std::nullopt;
    if (last_quoted || !cur.empty()) out.push_back(cur);
    return out;
}

TEST(UpsertEnv, FirstExactKeyOnly) {
    // The second PATH and the lower-case path must survive: keys match exactly and only the first
    // match changes.
    EnvList env = {{"PATH", "a"}, {"path", "b"}, {"PATH", "c"}};
    upsert_env(env, "PATH", "x");
    upsert_env(env, "NEW", "y");
    EXPECT_EQ(env, (EnvList{{"PATH", "x"}, {"path", "b"}, {"PATH", "c"}, {"NEW", "y"}}));
    EXPECT_EQ(env_value(env, "PATH"), "x");
    EXPECT_EQ(env_value(env, "Path"), std::nullopt);
}

TEST(ConfiguredPath, RelativeToWorkingDirectory) {
    EXPECT_EQ(configured_path("/w/d", " tools/maven\t"), fs::path("/w/d/tools/maven"));
    EXPECT_EQ(configured_path("/w/d", "/opt/maven"), fs::path("/opt/maven"));
    // Blank text gives the working directory itself, with no trailing separator.
    EXPECT_EQ(configured_path("/w/d", "  "), fs::path("/w/d"));
}

TEST(GradleArgs, QuotingRoundTripsThroughGradleSplitting) {
    // The rows hold what simple quoting would lose: an empty argument, lone quotes of both kinds,
    // blanks at either end, and a backslash, which is plain text to Gradle.
    const std::vector<std::vector<std::string>> cases = {
        {"--spring.profiles.active=dev", "--server.port=8081"},
        {"--spring.profiles.active=dev", "--app.title=My App"},
        {"say \"hi\""},
        {"it's"},
        {""},
        {"\"", "'", "\"\"", "a\"b'c"},
        {"tab\there", "line\nbreak", "  lead", "trail  "},
        {"中文 参数", "back\\slash", "x\\\"y"},
    };
    for (const auto& args : cases) {
        std::string value = gradle_args_value(args);
        auto back = gradle_split(value);
        ASSERT_TRUE(back) << value;
        EXPECT_EQ(*back, args) << value;
    }
    EXPECT_EQ(gradle_args_value({"--spring.profiles.active=dev", "--app.title=My App"}),
              "--spring.profiles.active=dev \"--app.title=My App\"");
    // The exact text is "say ", then '"', then "hi", then '"': four runs that join into one
    // argument.
    EXPECT_EQ(gradle_args_value({"say \"hi\""}), "\"say \"'\"'\"hi\"'\"'");
    EXPECT_EQ(gradle_args_value({"it's"}), "\"it's\"");
    EXPECT_EQ(gradle_args_value({"-a", "b=c"}), "-a b=c");
}

TEST(WrapperOrTool, ExecutableWrapperElseToolNeverFallback) {
    TempTree t;
    EXPECT_EQ(err(wrapper_or_tool(t.root(), "mvnw", "mvn")), "<ok>");
    EXPECT_EQ(*wrapper_or_tool(t.root(), "mvnw", "mvn"), "mvn");
    t.exe("mvnw");
    EXPECT_EQ(*wrapper_or_tool(t.root(), "mvnw", "mvn"), (t / "mvnw").string());
    // Mode 0644 has no execute bit: the wrapper exists but cannot run, so the call fails rather
    // than return gradle.
    t.write("gradlew", "", 0644);
    EXPECT_EQ(err(wrapper_or_tool(t.root(), "gradlew", "gradle")),
              (t / "gradlew").string() + " 没有可执行权限");
    t.dir("other/gradlew");  // a folder is not a wrapper
    EXPECT_EQ(*wrapper_or_tool(t / "other", "gradlew", "gradle"), "gradle");
}

TEST(MavenExecutable, FoundAndExpected) {
    TempTree t;
    EXPECT_EQ(find_maven_executable(t / "m"), std::nullopt);
    EXPECT_EQ(expected_maven(t / "m"), t / "m/bin/mvn");
    t.write("m/bin/mvn", "", 0644);  // no execute test here
    EXPECT_EQ(find_maven_executable(t / "m"), t / "m/bin/mvn");
    EXPECT_EQ(expected_java("/opt/jdk"), fs::path("/opt/jdk/bin/java"));
    // Looks at the host itself, so a regular file must exist there, unlike the other checks, which
    // use the temporary tree or no file.
    EXPECT_EQ(find_maven_executable("/usr/share/maven"), fs::path("/usr/share/maven/bin/mvn"));
}

model::RunConfig example_config() {
    model::RunConfig c = model::RunConfig::new_default("p", "");
    c.spring_profile = "dev";
    c.jvm_args = "-Xmx512m";
    c.program_args = "--server.port=8081";
    c.build_args = "-DskipTests -q";
    return c;
}

TEST(MavenCommand, ArgumentsAndChecks) {
    TempTree t;
    // The working directory lies below the project folder, so a path joined to the wrong one of
    // the two would show.
    fs::path wd = t.dir("proj/sub");
    t.exe("proj/mvnw");
    t.write("proj/sub/settings.xml", "<settings/>");
    t.write("proj/sub/afile", "");
    t.dir("proj/sub/repo");

    struct Case {
        const char* name;
        // A lambda without captures converts to this plain function pointer, so an edit cannot use
        // t or wd; expected texts carry the @WD marker instead.
        void (*edit)(model::RunConfig&);
        std::vector<std::string> args;  // or {error}
    };
    const Case cases[] = {
        {"plain", [](model::RunConfig&) {},
         {"spring-boot:run", "-Dspring-boot.run.profiles=dev", "-Dspring-boot.run.jvmArguments=-Xmx512m",
          "-Dspring-boot.run.arguments=--server.port=8081", "-DskipTests", "-q"}},
        {"whole jvm and program texts",
         [](model::RunConfig& c) {
             // Outer blanks go, the two inner ones stay, and the blank profile adds no argument.
             c.jvm_args = " -Xmx1g  -Da=b ";
             c.program_args = "--a=1 --b=2";
             c.build_args = "";
             c.spring_profile = " ";
         },
         {"spring-boot:run", "-Dspring-boot.run.jvmArguments=-Xmx1g  -Da=b",
          "-Dspring-boot.run.arguments=--a=1 --b=2"}},
        {"settings and repository",
         [](model::RunConfig& c) {
             // Both options come before the goal, and relative paths join the working directory.
             c.user_settings_override = true;
             c.user_settings_file = " settings.xml ";
             c.local_repository_override = true;
             c.local_repository = "repo";
             c.build_args = "";
             c.spring_profile = c.jvm_args = c.program_args = "";
         },
         {"-s", "@WD/settings.xml", "-Dmaven.repo.local=@WD/repo", "spring-boot:run"}},
        {"flags off ignore the fields",
         [](model::RunConfig& c) {
             // Either value would be an error with its flag on: one file is missing, the other is
             // not a folder.
             c.user_settings_file = "missing.xml";
             c.local_repository = "afile";
             c.build_args = c.spring_profile = c.jvm_args = c.program_args = "";
         },
         {"spring-boot:run"}},
        {"repository that does not exist yet",
         [](model::RunConfig& c) {
             // Nothing exists under this name, so stat fails and the path is taken as it is.
             c.local_repository_override = true;
             c.local_repository = "new-repo";
             c.build_args = c.spring_profile = c.jvm_args = c.program_args = "";
         },
         {"-Dmaven.repo.local=@WD/new-repo", "spring-boot:run"}},
        {"settings empty",
         [](model::RunConfig& c) {
             c.user_settings_override = true;
             c.user_settings_file = "  ";
         },
         {"已勾选覆盖用户设置文件，但没有填写路径"}},
        {"settings missing",
         [](model::RunConfig& c) {
             c.user_settings_override = true;
             c.user_settings_file = "nope.xml";
         },
         {"用户设置文件不存在: @WD/nope.xml"}},
        {"settings is a folder",
         [](model::RunConfig& c) {
             c.user_settings_override = true;
             c.user_settings_file = "repo";
         },
         {"用户设置文件不存在: @WD/repo"}},
        {"repository empty",
         [](model::RunConfig& c) {
             c.local_repository_override = true;
         },
         {"已勾选覆盖本地仓库，但没有填写路径"}},
        {"repository is a file",
         [](model::RunConfig& c) {
             // afile exists as a plain file, so stat succeeds and the folder test fails.
             c.local_repository_override = true;
             c.local_repository = "afile";
         },
         {"本地仓库路径不是目录: @WD/afile"}},
        {"unclosed build quote", [](model::RunConfig& c) { c.build_args = "-Dx=\"open"; },
         {"参数引号没有闭合"}},
    };
    // Puts the real working directory in place of the first @WD, which is enough as no expected
    // text has two.
    auto fill = [&](std::string s) {
        if (auto at = s.find("@WD"); at != std::string::npos) s.replace(at, 3, wd.string());
        return s;
    };
    for (const auto& c : cases) {
        auto cfg = example_config();
        c.edit(cfg);
        EnvList env;
        auto r = maven_command(t / "proj", cfg, wd, env, "/usr/bin");
        std::vector<std::string> want;
        for (const auto& a : c.args) want.push_back(fill(a));
        // A row does not say which outcome it wants. A wrong outcome still fails, because no row's
        // argument list equals an error message.
        if (r) {
            EXPECT_EQ(r->program, (t / "proj/mvnw").string()) << c.name;
            EXPECT_EQ(r->args, want) << c.name;
            // No Maven home is set, so maven_command must leave the environment alone.
            EXPECT_TRUE(env.empty()) << c.name;
        } else {
            EXPECT_EQ(std::vector<std::string>{r.error().message}, want) << c.name;
        }
    }
}

TEST(MavenCommand, MavenHomeRelativeToWorkingDirectory) {
    TempTree t;
    fs::path wd = t.dir("proj/sub");
    t.exe("proj/sub/tools/maven/bin/mvn");
    t.exe("proj/tools/maven/bin/mvn");  // below the project folder: not used
    auto cfg = model::RunConfig::new_default("p", "");
    cfg.maven_home = " tools/maven ";
    // PATH is given here to show that it, and not the last argument /app/bin, is the base that
    // gets extended.
    EnvList env = {{"PATH", "/cfg/bin"}, {"A", "1"}};
    auto r = maven_command(t / "proj", cfg, wd, env, "/app/bin");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->program, (wd / "tools/maven/bin/mvn").string());
    EXPECT_EQ(r->args, std::vector<std::string>{"spring-boot:run"});
    // PATH changes in place and MAVEN_HOME is appended, so the order of the list is part of the
    // check.
    EXPECT_EQ(env, (EnvList{{"PATH", (wd / "tools/maven/bin").string() + ":/cfg/bin"},
                            {"A", "1"},
                            {"MAVEN_HOME", (wd / "tools/maven").string()}}));

    // An absolute home skips the working directory. env still carries the first call's entries,
    // but only messages are compared from here on.
    cfg.maven_home = (t / "nomaven").string();
    EXPECT_EQ(err(maven_command(t / "proj", cfg, wd, env, "")),
              "Maven 主目录无效，未找到 " + (t / "nomaven/bin/mvn").string());
    t.write("plainmvn/bin/mvn", "", 0644);
    cfg.maven_home = (t / "plainmvn").string();
    EXPECT_EQ(err(maven_command(t / "proj", cfg, wd, env, "")),
              (t / "plainmvn/bin/mvn").string() + " 没有可执行权限");
    // A colon separates PATH entries, so a folder with one in its name cannot be listed there.
    t.exe("odd:dir/bin/mvn");
    cfg.maven_home = (t / "odd:dir").string();
    EXPECT_EQ(err(maven_command(t / "proj", cfg, wd, env, "")), "无法组装 PATH");
}

TEST(MavenCommand, NonExecutableWrapperFails) {
    TempTree t;
    t.write("mvnw", "", 0644);
    EnvList env;
    EXPECT_EQ(err(maven_command(t.root(), model::RunConfig::new_default("p", ""), t.root(), env, "")),
              (t / "mvnw").string() + " 没有可执行权限");
}

TEST(GradleCommand, ArgumentsAndJavaToolOptions) {
    TempTree t;
    struct Case {
        const char* name;
        // These four strings are filled by position, so a new row must keep this order.
        std::string profile, program_args, build_args, jvm;
        EnvList env_in;
        std::vector<std::string> args;
        EnvList env_out;
    };
    const Case cases[] = {
        {"example", "dev", "--server.port=8081", "-DskipTests -q", "-Xmx512m", {},
         {"bootRun", "--no-daemon", "--args=--spring.profiles.active=dev --server.port=8081",
          "-DskipTests", "-q"},
         {{"JAVA_TOOL_OPTIONS", "-Xmx512m"}}},
        {"profile only", " dev ", "", "", "", {},
         {"bootRun", "--no-daemon", "--args=--spring.profiles.active=dev"}, {}},
        {"nothing", "", "  ", "", "", {}, {"bootRun", "--no-daemon"}, {}},
        {"blank title kept whole", "", "--app.title=\"My App\" --x", "", "", {},
         {"bootRun", "--no-daemon", "--args=\"--app.title=My App\" --x"}, {}},
        {"existing options", "", "", "", " -Xmx1g ", {{"JAVA_TOOL_OPTIONS", "-Dfile.encoding=UTF-8"}},
         {"bootRun", "--no-daemon"}, {{"JAVA_TOOL_OPTIONS", "-Dfile.encoding=UTF-8 -Xmx1g"}}},
        {"empty existing options", "", "", "", "-Xmx1g", {{"JAVA_TOOL_OPTIONS", ""}},
         {"bootRun", "--no-daemon"}, {{"JAVA_TOOL_OPTIONS", "-Xmx1g"}}},
    };
    for (const auto& c : cases) {
        auto cfg = model::RunConfig::new_default("p", "");
        cfg.spring_profile = c.profile;
        cfg.program_args = c.program_args;
        cfg.build_args = c.build_args;
        cfg.jvm_args = c.jvm;
        EnvList env = c.env_in;
        auto r = gradle_command(t.root(), cfg, env);
        ASSERT_TRUE(r) << c.name << ": " << r.error().message;
        // No gradlew exists in the tree yet, so the bare name is expected. The one without an
        // execute bit is written only after the loop, as it would fail each row.
        EXPECT_EQ(r->program, "gradle") << c.name;
        EXPECT_EQ(r->args, c.args) << c.name;
        EXPECT_EQ(env, c.env_out) << c.name;
    }
    auto cfg = model::RunConfig::new_default("p", "");
    EnvList env;
    cfg.program_args = "'open";
    EXPECT_EQ(err(gradle_command(t.root(), cfg, env)), "参数引号没有闭合");
    t.write("gradlew", "", 0644);
    // The open quote in program_args is still set, yet the wrapper's error is reported, because
    // the wrapper is checked first.
    EXPECT_EQ(err(gradle_command(t.root(), cfg, env)), (t / "gradlew").string() + " 没有可执行权限");
}

TEST(JarCommand, ProgramJarAndArguments) {
    TempTree t;
    TempTree outside;
    t.write("proj/target/app.jar", "");
    // Inside the tree but next to proj, for the ../ row; the outside tree serves the absolute
    // path.
    t.write("beside.jar", "");
    outside.write("other.jar", "");
    t.exe("jdk/bin/java");
    fs::path proj = t / "proj";

    auto cfg = example_config();
    cfg.jar_path = "target/../target/app.jar";  // relative to the project, whatever this process's folder
    auto r = jar_command(proj, cfg);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->program, "java");
    // The .. step is gone from the expected path, as project_path makes it canonical. -Xmx512m
    // stands before -jar, the application's arguments after the jar.
    EXPECT_EQ(r->args, (std::vector<std::string>{"-Xmx512m", "-jar", (proj / "target/app.jar").string(),
                                                 "--spring.profiles.active=dev", "--server.port=8081"}));
    cfg.java_home = " " + (t / "jdk").string() + " ";
    EXPECT_EQ(jar_command(proj, cfg)->program, (t / "jdk/bin/java").string());

    struct Case {
        std::string java_home, jar, jvm;
        std::string want;
    };
    // The first row has a blank jar as well, so it also shows that the JDK is checked first. The
    // last row needs a good jar, or its open quote would not be reached.
    const Case cases[] = {
        {(t / "nojdk").string(), "", "", "JDK 路径无效，未找到 " + (t / "nojdk/bin/java").string()},
        {"", " ", "", "JAR 项目需要填写 JAR 路径"},
        {"", (outside / "other.jar").string(), "", "路径必须位于项目目录内: " + (outside / "other.jar").string()},
        {"", (proj / "target/missing.jar").string(), "", "路径不存在: " + (proj / "target/missing.jar").string()},
        {"", "../beside.jar", "", "路径必须位于项目目录内: " + (t / "beside.jar").string()},
        {"", "target/missing.jar", "", "路径不存在: " + (proj / "target/missing.jar").string()},
        {"", (proj / "target/app.jar").string(), "\"-Dx", "参数引号没有闭合"},
    };
    for (const auto& c : cases) {
        auto k = model::RunConfig::new_default("p", "");
        k.java_home = c.java_home;
        k.jar_path = c.jar;
        k.jvm_args = c.jvm;
        EXPECT_EQ(err(jar_command(proj, k)), c.want) << c.jar;
    }
}

}  // namespace
}  // namespace quorvane_core::launch
