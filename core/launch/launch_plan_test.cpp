/*
 * Tests launch planning against throwaway folder trees, first by comparing plans and error texts,
 * then by starting some plans as real processes. A fixture owns the tree, the project folder and a
 * host whose home lies in that tree, so Node lookups find the nvm files a test writes there. Files
 * have to be written before planning, because planning looks at the disk. The real runs hand the
 * plan's program, arguments, environment and folder to a child and compare what it prints. They
 * need a JDK at the fixed path below, and node and npm on the machine's usual PATH.
 */
#include "launch/launch_plan.hpp"

#include <gtest/gtest.h>

#include "testing/temp_tree.hpp"
#include "platform/spawn.hpp"

namespace quorvane_core::launch {
namespace {

using model::BuildType;
using model::ReadyMode;
using model::RunConfig;
using testing::TempTree;

// Holds /usr/bin, where the tests expect a real node, so a Node case that wants a managed runtime
// has to pass a different PATH, such as /nonode.
constexpr std::string_view app_path = "/usr/local/bin:/usr/bin:/bin";
// Has to exist on the machine: one plan names its bin/java, and the JAR run at the end also calls
// its javac and jar.
constexpr const char* real_jdk = "/usr/lib/jvm/java-17-openjdk-amd64";

// Turns success into "<ok>", so one table column can hold both accepted cases and expected error
// messages.
std::string error_of(const auto& r) { return r ? std::string("<ok>") : r.error().message; }

// The starting configuration that cases then edit. It has no JAR path, so a Jar plan made from it
// unchanged is refused.
RunConfig config() { return RunConfig::new_default("p", ""); }

// home and proj are siblings in the tree, so nvm files written under home are not part of the
// project, and ".." from proj leads to the tree's root.
struct PlanFixture {
    TempTree t;
    node_runtime::HostEnv host;
    fs::path proj;
    PlanFixture() {
        host.home = t.dir("home");
        host.data_base = t / "home/.local/share";
        proj = t.dir("proj");
    }
    // Takes env by value and moves it on, because plan_launch takes it over; a caller that passes
    // a named list keeps its own copy.
    Result<LaunchPlan> plan(BuildType type, bool spring, const RunConfig& cfg, EnvList env = {},
                            std::string_view path = app_path) const {
        return plan_launch(proj, type, spring, cfg, std::move(env), path, host);
    }
};

// One planning input with the plan expected from it. The initializers set the first four fields
// and the rest start empty, so a case assigns just what it expects to be filled. The working
// folder has no field, because the loop derives it from cfg.
struct PlanCase {
    std::string name;
    BuildType type;
    bool spring;
    RunConfig cfg;
    EnvList env_in;
    // Expected plan.
    std::string program;
    std::vector<std::string> args;
    EnvList env;
    std::string display;
    ReadyMode::Kind ready;
    std::optional<std::string> note;
};

// Compares whole plans, so an extra argument, a missing variable or a changed quote fails the
// case. The cases share one project folder, which must therefore hold no wrapper script: the first
// expects a bare "mvn" and the third a bare "gradle".
TEST(PlanLaunch, ExactPlans) {
    PlanFixture f;
    auto& t = f.t;
    const std::string P = f.proj.string();
    const std::string T = t.root().string();
    // A JDK home is refused unless it contains bin/java, so the home settings below need these
    // files in place.
    t.exe("jdk/bin/java");
    t.exe("maven/bin/mvn");
    t.write("proj/settings.xml", "<settings/>");
    t.write("proj/package.json", R"({"scripts":{"dev":"vite"}})");
    // The version is found in two steps: .nvmrc names lts/iron, the alias file maps that to
    // v20.11.0, and the linked node gives that version its bin folder.
    t.write("proj/.nvmrc", "lts/iron\n");
    t.link("home/.nvm/versions/node/v20.11.0/bin/node", "/usr/bin/node");
    t.write("home/.nvm/alias/lts/iron", "v20.11.0\n");
    // Empty is enough, since this test plans the JAR run without starting it.
    t.write("proj/app.jar", "");
    t.dir("proj/sub");

    std::vector<PlanCase> cases;
    {
        PlanCase c{"maven, no wrapper, settings, repository, profile", BuildType::Maven, true, config()};
        // The spaces are trimmed, and the profile then shows up twice: as a run argument and as
        // SPRING_PROFILES_ACTIVE.
        c.cfg.spring_profile = " dev ";
        c.cfg.user_settings_override = true;
        // A relative settings file is resolved against the project folder, giving P +
        // "/settings.xml" after -s.
        c.cfg.user_settings_file = "settings.xml";
        c.cfg.local_repository_override = true;
        // The space stays inside a single argument; quotes are added in the display line but not
        // in args.
        c.cfg.local_repository = "/tmp/my repo";
        c.cfg.build_args = "-q";
        c.env_in = {{"SECRET", "s3"}};
        c.program = "mvn";
        c.args = {"-s", P + "/settings.xml", "-Dmaven.repo.local=/tmp/my repo", "spring-boot:run",
                  "-Dspring-boot.run.profiles=dev", "-q"};
        c.env = {{"SECRET", "s3"}, {"SPRING_PROFILES_ACTIVE", "dev"}};
        c.display = "mvn -s " + P + "/settings.xml \"-Dmaven.repo.local=/tmp/my repo\" spring-boot:run "
                    "-Dspring-boot.run.profiles=dev -q";
        c.ready = ReadyMode::Kind::SpringLog;
        cases.push_back(c);
    }
    {
        // With the Spring flag off, the goal and the profile are still passed; what differs from
        // the case above is readiness, which becomes Process instead of SpringLog.
        PlanCase c{"maven home, JDK home and profile in order", BuildType::Maven, false, config()};
        c.cfg.java_home = T + "/jdk";
        c.cfg.maven_home = T + "/maven";
        c.cfg.spring_profile = "dev";
        c.program = T + "/maven/bin/mvn";
        c.args = {"spring-boot:run", "-Dspring-boot.run.profiles=dev"};
        c.env = {{"JAVA_HOME", T + "/jdk"},
                 {"PATH", T + "/maven/bin:" + T + "/jdk/bin:" + std::string(app_path)},
                 {"SPRING_PROFILES_ACTIVE", "dev"},
                 {"MAVEN_HOME", T + "/maven"}};
        c.display = T + "/maven/bin/mvn spring-boot:run -Dspring-boot.run.profiles=dev";
        c.ready = ReadyMode::Kind::Process;
        cases.push_back(c);
    }
    {
        PlanCase c{"gradle with JVM and program arguments", BuildType::Gradle, true, config()};
        // Gradle gets JVM arguments through JAVA_TOOL_OPTIONS in the environment and not on its
        // command line.
        c.cfg.jvm_args = "-Xmx512m";
        c.cfg.program_args = "--server.port=8081 --app.title=\"My App\"";
        c.cfg.spring_profile = "dev";
        c.cfg.build_args = "-DskipTests";
        // An explicit mode beats the Spring flag, which would otherwise give SpringLog.
        c.cfg.ready_mode = "process";
        // Absolute and padded with spaces: it is trimmed, and accepted because it lies inside the
        // project.
        c.cfg.working_directory = " " + P + "/sub ";
        c.program = "gradle";
        // The program arguments split into --server.port=8081 and --app.title=My App. The profile
        // goes in front, and all three are joined again into one --args value, with quotes around
        // the part that holds a space. The display line then quotes the whole argument once more,
        // which is why its inner quotes are escaped.
        c.args = {"bootRun", "--no-daemon",
                  "--args=--spring.profiles.active=dev --server.port=8081 \"--app.title=My App\"",
                  "-DskipTests"};
        c.env = {{"SPRING_PROFILES_ACTIVE", "dev"}, {"JAVA_TOOL_OPTIONS", "-Xmx512m"}};
        c.display = "gradle bootRun --no-daemon "
                    "\"--args=--spring.profiles.active=dev --server.port=8081 \\\"--app.title=My App\\\"\" "
                    "-DskipTests";
        c.ready = ReadyMode::Kind::Process;
        cases.push_back(c);
    }
    {
        PlanCase c{"jar with the real JDK, its paths relative to the project", BuildType::Jar, true, config()};
        c.cfg.java_home = real_jdk;
        c.cfg.jar_path = "app.jar";
        // The working folder does not affect the JAR path: app.jar still resolves to P +
        // "/app.jar", not to a file under sub.
        c.cfg.working_directory = "sub";
        c.cfg.jvm_args = "-Xmx256m";
        c.cfg.program_args = "--x=1";
        // A JAR run has no build step, so this text must not turn up in args.
        c.cfg.build_args = "ignored";
        c.env_in = {{"PATH", "/cfg/path"}};  // replaced, not extended
        c.program = std::string(real_jdk) + "/bin/java";
        c.args = {"-Xmx256m", "-jar", P + "/app.jar", "--x=1"};
        // The JDK's bin folder goes before the application's PATH. A Node run differs here, as it
        // extends the PATH given in the configuration.
        c.env = {{"PATH", std::string(real_jdk) + "/bin:" + std::string(app_path)},
                 {"JAVA_HOME", real_jdk}};
        c.display = c.program + " -Xmx256m -jar " + P + "/app.jar --x=1";
        c.ready = ReadyMode::Kind::SpringLog;
        cases.push_back(c);
    }
    {
        PlanCase c{"node script with a managed nvm runtime", BuildType::Node, false, config()};
        c.cfg.script = " dev ";
        c.cfg.program_args = "--port 3000";
        c.cfg.java_home = "/nowhere";  // not applied to Node runs
        // Set to show that a Node plan drops it: the expected environment holds PATH and nothing
        // else.
        c.cfg.spring_profile = "dev";
        c.program = "npm";
        // The bare "--" makes npm pass what follows to the script instead of reading it as its own
        // options.
        c.args = {"run", "dev", "--", "--port", "3000"};
        c.env = {{"PATH", T + "/home/.nvm/versions/node/v20.11.0/bin:/nonode"}};
        c.display = "npm run dev -- --port 3000";
        c.ready = ReadyMode::Kind::Process;
        c.note = "按 .nvmrc 使用 nvm 的 Node v20.11.0";
        cases.push_back(c);
    }
    for (const auto& c : cases) {
        // The Node case gets a PATH without node, so that the managed runtime is chosen.
        auto r = f.plan(c.type, c.spring, c.cfg, c.env_in, c.type == BuildType::Node ? "/nonode" : app_path);
        ASSERT_TRUE(r) << c.name << ": " << r.error().message;
        EXPECT_EQ(r->program, c.program) << c.name;
        EXPECT_EQ(r->args, c.args) << c.name;
        EXPECT_EQ(r->env, c.env) << c.name;
        // An empty working directory means the project folder. The absolute and the relative
        // spelling used above both have to end at proj/sub.
        EXPECT_EQ(r->cwd, c.cfg.working_directory.empty() ? f.proj : f.proj / "sub") << c.name;
        EXPECT_EQ(r->display, c.display) << c.name;
        EXPECT_EQ(r->ready.kind, c.ready) << c.name;
        EXPECT_EQ(r->node_note, c.note) << c.name;
    }
}

// A wrapper in the project replaces the bare "mvn" and is named by its absolute path. JVM and
// program arguments become spring-boot.run properties, while the build arguments are split and
// come last, so "-DskipTests -q" gives two entries.
TEST(PlanLaunch, MavenWrapperExample) {
    PlanFixture f;
    f.t.exe("proj/mvnw");
    RunConfig c = config();
    c.spring_profile = "dev";
    c.jvm_args = "-Xmx512m";
    c.program_args = "--server.port=8081";
    c.build_args = "-DskipTests -q";
    auto r = f.plan(BuildType::Maven, true, c);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->program, (f.proj / "mvnw").string());
    EXPECT_EQ(r->args, (std::vector<std::string>{"spring-boot:run", "-Dspring-boot.run.profiles=dev",
                                                 "-Dspring-boot.run.jvmArguments=-Xmx512m",
                                                 "-Dspring-boot.run.arguments=--server.port=8081",
                                                 "-DskipTests", "-q"}));
}

// Fixes which error is reported first. The cases follow the order of the checks: text, then paths,
// readiness, JDK and finally the command. Some configurations hold two faults to prove the order,
// such as a blank name together with a line break in the JVM arguments.
TEST(PlanLaunch, FailureOrder) {
    PlanFixture f;
    TempTree outside;
    struct Case {
        std::string name;
        BuildType type;
        // A plain function pointer, so the lambdas cannot capture; the fixture's paths reach them
        // as arguments instead.
        void (*edit)(RunConfig&, const fs::path& proj, const fs::path& outside);
        std::string want;
    };
    // Words starting with @ stand for text known at run time and are filled in by the loop. The
    // environment key case also shows that an empty key is passed over, since the error names
    // 9VAR, and the Node path case that a NUL character is reported as a line break.
    const Case cases[] = {
        {"line break before empty name", BuildType::Maven,
         [](RunConfig& c, auto&, auto&) {
             c.name = " ";
             c.jvm_args = "-Xmx\n";
         },
         "JVM 参数不能包含换行"},
        {"empty name", BuildType::Maven, [](RunConfig& c, auto&, auto&) { c.name = "\u3000"; },
         "配置名称不能为空"},
        {"env key", BuildType::Maven,
         [](RunConfig& c, auto&, auto&) { c.env_vars = {{"_x", "1"}, {"", "e"}, {"9VAR", "v"}}; },
         "环境变量名不合法: 9VAR"},
        {"env value line break", BuildType::Maven,
         [](RunConfig& c, auto&, auto&) { c.env_vars = {{"MY_VAR_2", "a\rb"}}; },
         "环境变量不能包含换行"},
        {"node path label", BuildType::Maven, [](RunConfig& c, auto&, auto&) { c.node_path = std::string("a\0b", 3); },
         "Node 路径不能包含换行"},
        {"working directory outside", BuildType::Maven,
         [](RunConfig& c, auto&, const fs::path& o) { c.working_directory = o.string(); },
         "路径必须位于项目目录内: @OUT"},
        {"working directory outside by a relative path", BuildType::Maven,
         [](RunConfig& c, auto&, auto&) { c.working_directory = ".."; },
         "路径必须位于项目目录内: @UP"},
        {"readiness after paths", BuildType::Maven,
         [](RunConfig& c, auto&, auto&) {
             c.ready_mode = "http";
             c.ready_url = "http://example.com/health";
         },
         "@READY"},
        {"jdk before command", BuildType::Gradle,
         [](RunConfig& c, const fs::path& p, auto&) {
             // The JDK folder is missing and the quote is never closed. The JDK error has to win,
             // so the arguments are not split before the JDK is checked.
             c.java_home = (p / "nojdk").string();
             c.program_args = "'open";
         },
         "JDK 路径无效，未找到 @PROJ/nojdk/bin/java"},
        {"command last", BuildType::Jar, [](RunConfig&, auto&, auto&) {}, "JAR 项目需要填写 JAR 路径"},
    };
    // Takes the expected text from the parser itself, so this test fixes when the readiness error
    // appears and not how it is worded.
    auto ready_error = model::ReadyMode::parse("http", "http://example.com/health", false);
    ASSERT_FALSE(ready_error);
    for (const auto& c : cases) {
        RunConfig cfg = config();
        c.edit(cfg, f.proj, outside.root());
        std::string want = c.want;
        if (want == "@READY") want = ready_error.error().message;
        // Replaces one occurrence, which is enough because a template holds at most one
        // placeholder.
        if (auto at = want.find("@OUT"); at != std::string::npos) want.replace(at, 4, outside.root().string());
        if (auto at = want.find("@PROJ"); at != std::string::npos) want.replace(at, 5, f.proj.string());
        if (auto at = want.find("@UP"); at != std::string::npos) want.replace(at, 3, f.proj.parent_path().string());
        EXPECT_EQ(error_of(f.plan(c.type, false, cfg)), want) << c.name;
    }
    // The same configuration's readiness does not stop a one-off script.
    f.t.write("proj/package.json", R"({"scripts":{"build":"x"}})");
    // plan_launch refuses these same settings in the table above. A one-off script does not use
    // them and gets Process readiness.
    RunConfig cfg = config();
    cfg.ready_mode = "http";
    cfg.ready_url = "http://example.com/health";
    auto script = plan_node_script(f.proj, cfg, "build", {}, app_path, f.host);
    ASSERT_TRUE(script) << script.error().message;
    EXPECT_EQ(script->ready.kind, ReadyMode::Kind::Process);
}

// The JDK home is valid here, so its absence from the environment shows that it is ignored and not
// refused. PATH is not added either, because /usr/bin already has a node.
TEST(PlanLaunch, NodeRunTakesNeitherJdkNorProfile) {
    PlanFixture f;
    f.t.write("proj/package.json", R"({"scripts":{"dev":"vite"}})");
    f.t.exe("jdk/bin/java");
    RunConfig c = config();
    c.script = "dev";
    c.java_home = (f.t / "jdk").string();
    c.spring_profile = "dev";
    auto r = f.plan(BuildType::Node, true, c, {{"K", "v"}}, "/usr/bin");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->env, (EnvList{{"K", "v"}}));
    EXPECT_EQ(r->ready.kind, ReadyMode::Kind::SpringLog);  // the flag is the caller's
}

TEST(PlanNodeScript, ScriptNameChecks) {
    PlanFixture f;
    std::string chinese200;
    // 200 characters but 600 bytes in UTF-8. This name is accepted while 201 ASCII letters are
    // refused, so the limit counts characters and not bytes.
    for (int i = 0; i < 200; ++i) chinese200 += "脚";
    f.t.write("proj/package.json", "{\"scripts\":{\"dev\":\"vite\",\"" + chinese200 + "\":\"x\"}}");
    struct Case {
        std::string script;
        std::string want;
    };
    // Trimming comes before the line-break check: the newline at the end of " dev\n" is dropped,
    // while the one inside "de\nv" is an error.
    const Case cases[] = {
        {" dev\n", "<ok>"},
        {"de\nv", "脚本不能包含换行"},
        {" \t", "请指定 package.json 中的脚本"},
        {chinese200, "<ok>"},
        {std::string(201, 'a'), "脚本名过长"},
        {"lint", "脚本 lint 不在 package.json 的 scripts 中"},
    };
    RunConfig cfg = config();
    // Neither this nor the configured script may reach a one-off run, which is why exactly two
    // arguments, "run" and the name, are expected below.
    cfg.program_args = "--ignored";
    cfg.script = "ignored";
    for (const auto& c : cases) {
        auto r = plan_node_script(f.proj, cfg, c.script, {}, app_path, f.host);
        EXPECT_EQ(error_of(r), c.want) << c.script.substr(0, 10);
        if (r) {
            EXPECT_EQ(r->args.size(), 2u);
            EXPECT_EQ(r->program, "npm");
        }
    }
    // The configuration's own text checks still apply, even though the script name is fine.
    RunConfig bad = config();
    bad.name = "";
    EXPECT_EQ(error_of(plan_node_script(f.proj, bad, "dev", {}, app_path, f.host)), "配置名称不能为空");
}

// The pair of 200 and 201 letters marks the length limit. Spaces around each comma-separated part
// are removed, but an empty part, as in "dev,,local", is refused.
TEST(OverrideSpringProfile, Cases) {
    struct Case {
        std::string profile;
        std::string want;  // the new springProfile, or the error
    };
    const Case cases[] = {
        {" dev , local ", "dev,local"},
        {"   ", ""},
        {"dev\n", "dev"},  // trimmed before the line-break test
        {"de\nv", "Spring Profile不能包含换行"},
        {"dev,,local", "Spring Profile 只能包含字母、数字、点、下划线和中划线，多个用逗号分隔"},
        {"dév", "Spring Profile 只能包含字母、数字、点、下划线和中划线，多个用逗号分隔"},
        {std::string(201, 'a'), "Spring Profile 过长"},
        {std::string(200, 'a'), std::string(200, 'a')},
    };
    for (const auto& c : cases) {
        RunConfig cfg = config();
        // A marker value: a refused profile must leave it in place, while a blank one must
        // overwrite it with an empty string.
        cfg.spring_profile = "before";
        auto ok = override_spring_profile(cfg, c.profile);
        if (ok) EXPECT_EQ(cfg.spring_profile, c.want) << c.profile;
        else {
            EXPECT_EQ(ok.error().message, c.want) << c.profile;
            EXPECT_EQ(cfg.spring_profile, "before");
        }
    }
}

// ---- Plans run for real ----

std::vector<std::string> lines(const std::string& s) {
    // A newline at the end adds no empty entry, but blank lines inside are kept: "a\n\nb\n" gives
    // "a", "" and "b".
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < s.size()) {
        auto nl = s.find('\n', start);
        // Text after the last newline still counts as a line.
        if (nl == std::string::npos) nl = s.size();
        out.push_back(s.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

Result<platform::Captured> run_plan(const LaunchPlan& plan) {
    platform::SpawnOptions o;
    // Passed on unresolved, so a bare "npm" has to be found by the spawn call through the PATH in
    // o.env. The managed Node test depends on this.
    o.program = plan.program;
    o.args = plan.args;
    o.env = plan.env;
    o.cwd = plan.cwd;
    o.out = platform::Stdio::Pipe;
    // Captured as well, so a failing test can print what the child complained about.
    o.err = platform::Stdio::Pipe;
    return platform::run_capture(o, std::chrono::seconds(60));
}

TEST(RealRuns, ManagedNodesNpmIsFoundThroughTheChildsPath) {
    PlanFixture f;
    f.t.write("proj/package.json", R"({"scripts":{"hello":"x"}})");
    // "20" is matched by the installed v20.1.0, whose bin folder then leads the child's PATH.
    f.t.write("proj/.nvmrc", "20\n");
    f.t.link("home/.nvm/versions/node/v20.1.0/bin/node", "/usr/bin/node");
    f.t.exe("home/.nvm/versions/node/v20.1.0/bin/npm", "#!/bin/sh\necho \"managed npm: $*\"\n");
    RunConfig c = config();
    c.script = "hello";
    c.program_args = "--x";
    // The application's PATH has no npm at all.
    auto plan = f.plan(BuildType::Node, false, c, {}, "/nonexistent");
    ASSERT_TRUE(plan) << plan.error().message;
    EXPECT_EQ(plan_child_path(*plan, "/nonexistent"),
              (f.t / "home/.nvm/versions/node/v20.1.0/bin").string() + ":/nonexistent");
    auto program = resolve_plan_program(*plan, "/nonexistent");
    ASSERT_TRUE(program);
    EXPECT_EQ(*program, (f.t / "home/.nvm/versions/node/v20.1.0/bin/npm").string());
    auto run = run_plan(*plan);
    ASSERT_TRUE(run) << run.error().display();
    EXPECT_EQ(run->out, "managed npm: run hello -- --x\n");

    // Without any PATH entry the application's PATH decides.
    LaunchPlan bare = *plan;
    // With the plan's PATH entry gone, the lookup falls back to /nonexistent, where there is no
    // npm.
    bare.env.clear();
    EXPECT_FALSE(resolve_plan_program(bare, "/nonexistent"));
}

TEST(RealRuns, NpmRunPassesExtraArguments) {
    PlanFixture f;
    f.t.write("proj/package.json", R"({"name":"fixture","version":"1.0.0","scripts":{"hello":"node print.js"}})");
    // Joining with "|" shows where arguments end: "a b" has to arrive as one, giving --x|a b.
    f.t.write("proj/print.js", "console.log('args:' + process.argv.slice(2).join('|'));\n");
    RunConfig c = config();
    c.script = "hello";
    c.program_args = "--x \"a b\"";
    // npm keeps its cache and logs under HOME: point it at the fixture.
    EnvList env = {{"HOME", f.t.dir("npmhome").string()},
                   {"npm_config_cache", (f.t / "npmhome/cache").string()},
                   {"npm_config_update_notifier", "false"}};
    auto plan = f.plan(BuildType::Node, false, c, env, "/usr/bin:/bin");
    ASSERT_TRUE(plan) << plan.error().message;
    EXPECT_EQ(plan->env.size(), 3u);  // node is on PATH: no managed runtime
    auto run = run_plan(*plan);
    ASSERT_TRUE(run) << run.error().display();
    EXPECT_EQ(run->status.code, 0) << run->err;
    // Searches instead of comparing the whole output, because npm prints lines of its own before
    // the script's.
    EXPECT_NE(run->out.find("args:--x|a b\n"), std::string::npos) << run->out;
}

TEST(RealRuns, FakeGradlewReceivesOneArgsArgument) {
    PlanFixture f;
    // Prints each argument on its own line, so the output equals the plan's args just when every
    // argument arrived whole and in order.
    f.t.exe("proj/gradlew", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
    f.t.write("proj/build.gradle", "");
    RunConfig c = config();
    c.program_args = "--app.title=\"My App\" \"it's\"";
    c.build_args = "--info";
    c.spring_profile = "x";
    auto plan = f.plan(BuildType::Gradle, true, c);
    ASSERT_TRUE(plan) << plan.error().message;
    auto run = run_plan(*plan);
    ASSERT_TRUE(run) << run.error().display();
    EXPECT_EQ(lines(run->out), plan->args);
    // Index 2 follows bootRun and --no-daemon. "it's" has no space but still needs quotes, because
    // a bare apostrophe would open a quote when the value is split again.
    EXPECT_EQ(plan->args[2], "--args=--spring.profiles.active=x \"--app.title=My App\" \"it's\"");
}

TEST(RealRuns, JarPlanStartsTheJar) {
    PlanFixture f;
    f.t.write("src/Demo.java",
              "public class Demo { public static void main(String[] a) {"
              " System.out.println(\"Started Demo in 0.5 seconds \" + String.join(\",\", a)"
              " + \" profile=\" + System.getenv(\"SPRING_PROFILES_ACTIVE\")); } }\n");
    f.t.write("src/manifest.txt", "Main-Class: Demo\n");
    // Runs a JDK tool inside src, so relative file names resolve there. ASSERT_TRUE returns from
    // this lambda when it fails, not from the test around it.
    auto run_tool = [&](std::string program, std::vector<std::string> args) {
        platform::SpawnOptions o;
        o.program = std::string(real_jdk) + "/bin/" + program;
        o.args = std::move(args);
        o.cwd = f.t / "src";
        o.out = platform::Stdio::Pipe;
        o.err = platform::Stdio::Pipe;
        auto r = platform::run_capture(o, std::chrono::seconds(60));
        ASSERT_TRUE(r && r->status.code == 0) << program << (r ? r->err : r.error().display());
    };
    // javac has to run first, since the jar step packs the Demo.class it writes.
    run_tool("javac", {"Demo.java"});
    // The letters f and m in "cfm" fix the order of the next two names: archive first, then
    // manifest.
    run_tool("jar", {"cfm", (f.proj / "app.jar").string(), "manifest.txt", "Demo.class"});

    RunConfig c = config();
    c.java_home = real_jdk;
    c.jar_path = (f.proj / "app.jar").string();
    c.spring_profile = "dev";
    c.program_args = "--a=1";
    c.jvm_args = "-Xshare:auto";
    auto plan = f.plan(BuildType::Jar, true, c);
    ASSERT_TRUE(plan) << plan.error().message;
    auto run = run_plan(*plan);
    ASSERT_TRUE(run) << run.error().display();
    // The profile arrives by both routes: as the first program argument, ahead of --a=1, and as
    // SPRING_PROFILES_ACTIVE. The JVM argument is missing because java consumes it before main
    // sees anything.
    EXPECT_EQ(run->out, "Started Demo in 0.5 seconds --spring.profiles.active=dev,--a=1 profile=dev\n")
        << run->err;
}

}  // namespace
}  // namespace quorvane_core::launch
