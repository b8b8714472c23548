/*
 * Checks project detection against real files in temporary folders. The tests write marker files,
 * wrappers, lock files or jars into a TempTree, run the detection on it and compare build type,
 * launcher, scripts, jar and the Spring Boot flag. Precedence rules are held in case tables, so a
 * new rule usually means a new row. File times are set explicitly where the jar choice depends on
 * them.
 */
#include "detect/detection.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/temp_tree.hpp"

namespace quorvane_core::detect {
namespace {

using model::BuildType;
using testing::TempTree;

// Must equal the text of the last failure in detect_project character for character; change both
// together.
constexpr std::string_view unrecognised =
    "未识别为 Maven、Gradle、Node 或 JAR 项目。目录中需要 pom.xml、Gradle 构建文件、package.json，或 JAR 包。";

// Rows with several marker files pin the order between build types. The three with pom.xml,
// build.gradle and differing wrappers or settings show that Gradle beats Maven when gradlew is
// there and mvnw is not.
TEST(DetectProject, KindPrecedence) {
    struct Case {
        std::vector<std::string> files;
        BuildType kind;
        std::string launcher;
    };
    const Case cases[] = {
        {{"pom.xml"}, BuildType::Maven, "mvn"},
        {{"pom.xml", "mvnw"}, BuildType::Maven, "mvnw"},
        {{"pom.xml", "build.gradle", "gradlew"}, BuildType::Gradle, "gradlew"},
        {{"pom.xml", "build.gradle", "gradlew", "mvnw"}, BuildType::Maven, "mvnw"},
        {{"pom.xml", "build.gradle", "settings.gradle.kts"}, BuildType::Maven, "mvn"},
        {{"settings.gradle.kts"}, BuildType::Gradle, "gradle"},
        {{"settings.gradle.kts", "gradlew"}, BuildType::Gradle, "gradlew"},
        {{"build.gradle.kts", "package.json"}, BuildType::Gradle, "gradle"},
        {{"package.json", "app.jar"}, BuildType::Node, "npm"},
        {{"app.jar"}, BuildType::Jar, "java"},
        {{"App.JAR"}, BuildType::Jar, "java"},
    };
    for (const auto& c : cases) {
        // A fresh tree for each row, since a file left over from an earlier row would change the
        // result.
        TempTree t;
        // An empty package.json is not valid JSON and would fail detection for the Node row, so it
        // gets an empty object. The other markers may be empty, as their presence is enough here.
        for (const auto& f : c.files) t.write(f, f == "package.json" ? "{}" : "");
        auto d = detect_project(t.root());
        ASSERT_TRUE(d) << c.files.front() << ": " << d.error().message;
        EXPECT_EQ(d->build_type, c.kind) << c.files.size() << " " << c.files.back();
        EXPECT_EQ(d->launcher, c.launcher) << c.files.back();
        // launcher_name called on its own must agree with what detect_project stored.
        EXPECT_EQ(d->launcher, launcher_name(t.root(), c.kind));
    }
}

TEST(DetectProject, WrapperTestFollowsLinksAndIgnoresExecBit) {
    TempTree t;
    t.write("pom.xml", "");
    t.write("build.gradle", "");
    t.write("real-gradlew", "", 0644);  // no execute bit: still a wrapper for detection
    t.link("gradlew", t / "real-gradlew");
    // If the directory counted as a wrapper, mvnw would be present and the result would flip to
    // Maven.
    t.dir("mvnw");  // a folder is not a wrapper file
    auto d = detect_project(t.root());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->build_type, BuildType::Gradle);
    EXPECT_EQ(d->launcher, "gradlew");
}

TEST(DetectProject, Failures) {
    TempTree t;
    t.write("file.txt", "x");
    t.dir("empty");
    t.dir("sources-only");
    // Each entry in this folder is refused for a different reason: a sources suffix, a javadoc
    // suffix in capitals, a name without an extension, and a directory. With no candidate left,
    // the folder counts as unrecognised.
    t.write("sources-only/lib-sources.jar", "");
    t.write("sources-only/LIB-JAVADOC.JAR", "");
    t.write("sources-only/.jar", "");
    t.dir("sources-only/dir.jar");
    t.write("badnode/package.json", "{oops");
    EXPECT_EQ(detect_project(t / "file.txt").error().message, "请选择项目目录，而不是单个文件");
    EXPECT_EQ(detect_project(t / "empty").error().message, unrecognised);
    // A missing folder is not reported separately: each file test on it is false, so it ends like
    // an empty one.
    EXPECT_EQ(detect_project(t / "missing").error().message, unrecognised);
    EXPECT_EQ(detect_project(t / "sources-only").error().message, unrecognised);
    // Here the manifest reader's own message comes through, not the unrecognised text.
    EXPECT_EQ(detect_project(t / "badnode").error().message, "package.json 不是有效的 JSON");
    // The launcher of a broken manifest is still answered from the lock files.
    t.write("badnode/yarn.lock", "");
    EXPECT_EQ(launcher_name(t / "badnode", BuildType::Node), "yarn");
}

TEST(DetectProject, NodeScriptsInFileOrder) {
    TempTree t;
    // The member "-x" is dropped because its name starts with a dash. The other two keep manifest
    // order, not alphabetical order, which would put build first.
    t.write("package.json", R"({"scripts":{"dev":"vite","build":"vite build","-x":"no"}})");
    t.write("pnpm-lock.yaml", "");
    auto d = detect_project(t.root());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->build_type, BuildType::Node);
    EXPECT_EQ(d->scripts, (std::vector<std::string>{"dev", "build"}));
    EXPECT_EQ(d->launcher, "pnpm");
    EXPECT_FALSE(d->spring_boot);
    EXPECT_FALSE(d->jar);
}

TEST(DetectProject, JarChoiceByTimeThenName) {
    {
        TempTree t;
        t.write("b.jar", "");
        t.write("a.jar", "");
        // Times are set after both writes, so the order of creation cannot decide the result.
        t.set_mtime("a.jar", 1000);
        t.set_mtime("b.jar", 1000);
        auto d = detect_project(t.root());
        ASSERT_TRUE(d);
        EXPECT_EQ(d->jar, t / "b.jar");  // equal times: the later name
        EXPECT_FALSE(d->spring_boot);
    }
    {
        TempTree t;
        t.write("spring-tools.jar", "");
        t.write("service.jar", "");
        t.write("service-sources.jar", "");
        t.set_mtime("spring-tools.jar", 1000);
        t.set_mtime("service.jar", 2000);
        // The sources jar is the newest of the three, so it would be chosen if it were not
        // filtered out before the times are compared.
        t.set_mtime("service-sources.jar", 3000);
        auto d = detect_project(t.root());
        ASSERT_TRUE(d);
        EXPECT_EQ(d->jar, t / "service.jar");
        EXPECT_TRUE(d->spring_boot);  // any candidate's name counts
    }
    {
        TempTree t;
        t.write("a.jar", "");
        t.link("z.jar", t / "gone");  // dangling: not a file, so not a candidate
        // The target sits in a subfolder, which the one-level scan does not enter; it is found
        // through the link m.jar in the root.
        t.write("real/m.jar", "");
        t.set_mtime("real/m.jar", 5000);
        t.link("m.jar", t / "real/m.jar");
        t.set_mtime("a.jar", 4000);
        auto d = detect_project(t.root());
        ASSERT_TRUE(d);
        EXPECT_EQ(d->jar, t / "m.jar");  // times follow the link
    }
}

TEST(DetectProject, SpringBootMentions) {
    TempTree t;
    t.write("mixed/pom.xml", "<artifactId>Spring-Boot-starter</artifactId>");
    t.write("plain/pom.xml", "<project/>");
    // Puts the mention at byte offset 1,000,000, the first byte past the scanned part, so it must
    // not be seen.
    std::string late(1'000'000, ' ');
    t.write("late/pom.xml", late + "org.springframework.boot");
    // "spring-boot" has 11 bytes, so it starts at 999,989 and ends exactly at the limit. One more
    // blank would cut off its last letter.
    std::string edge(1'000'000 - 11, ' ');
    t.write("edge/pom.xml", edge + "spring-boot");
    // This file has no mention while build.gradle.kts has one, which shows that a single matching
    // Gradle file is enough.
    t.write("gradle/settings.gradle", "rootProject.name = 'x'");
    t.write("gradle/build.gradle.kts", "id(\"org.springframework.boot\")");
    struct Case {
        const char* dir;
        bool spring;
    };
    for (auto c : {Case{"mixed", true}, Case{"plain", false}, Case{"late", false},
                   Case{"edge", true}, Case{"gradle", true}}) {
        auto d = detect_project(t / c.dir);
        ASSERT_TRUE(d) << c.dir;
        EXPECT_EQ(d->spring_boot, c.spring) << c.dir;
    }
}

TEST(PackageManager, FieldThenLockFilesThenNpm) {
    struct Case {
        std::string manifest;
        std::vector<std::string> locks;
        std::string want;
    };
    // Covers the three stages in turn: a known name in the field beats a lock file, an unknown,
    // empty, wrongly cased or non-string value falls back to the lock files, and npm remains when
    // none is found. The last two rows show that table order decides between several lock files.
    const Case cases[] = {
        {R"({"packageManager":"pnpm@9.1.0"})", {}, "pnpm"},
        {R"({"packageManager":"yarn+sha256.abc"})", {"pnpm-lock.yaml"}, "yarn"},
        {R"({"packageManager":" bun @1.1"})", {}, "bun"},
        {R"({"packageManager":"\u3000npm\u3000@10"})", {}, "npm"},
        {R"({"packageManager":"PNPM@9"})", {"yarn.lock"}, "yarn"},
        {R"({"packageManager":"deno@2"})", {}, "npm"},
        {R"({"packageManager":"deno@2"})", {"bun.lockb"}, "bun"},
        {R"({"packageManager":7})", {"pnpm-workspace.yaml"}, "pnpm"},
        {R"({"packageManager":"@9"})", {}, "npm"},
        {"not json", {"bun.lock"}, "bun"},
        {"{}", {"yarn.lock", "pnpm-workspace.yaml"}, "pnpm"},
        {"{}", {"bun.lock", "yarn.lock"}, "yarn"},
    };
    for (const auto& c : cases) {
        TempTree t;
        t.write("package.json", c.manifest);
        for (const auto& l : c.locks) t.write(l, "");
        EXPECT_EQ(package_manager(t.root()), c.want) << c.manifest;
    }
    TempTree none;
    EXPECT_EQ(package_manager(none.root()), "npm");
}

// The FIFO has no writer, so a blocking open would hang the test. The manifest counts as
// unreadable and yarn.lock answers instead.
TEST(PackageManager, FifoManifestDoesNotBlock) {
    TempTree t;
    ASSERT_EQ(::mkfifo((t / "package.json").c_str(), 0644), 0);
    t.write("yarn.lock", "");
    EXPECT_EQ(package_manager(t.root()), "yarn");
    EXPECT_EQ(launcher_name(t.root(), BuildType::Node), "yarn");
}

TEST(ScriptLabel, FirstPresentWrapperElseFallback) {
    TempTree t;
    EXPECT_EQ(script_label(t.root(), "mvnw", "mvn"), "mvn");
    EXPECT_FALSE(has_script(t.root(), "mvnw"));
    // Mode 0600 has no execute bit, yet both functions must report the wrapper.
    t.write("mvnw", "", 0600);
    EXPECT_EQ(script_label(t.root(), "mvnw", "mvn"), "mvnw");
    EXPECT_TRUE(has_script(t.root(), "mvnw"));
}

}  // namespace
}  // namespace quorvane_core::detect
