/*
 * Runs tables of inputs and wanted answers through the rules: parsing a readiness mode and
 * address, classifying an output line, and refusing line breaks in a single-line text. Error texts
 * are compared whole, so a changed wording fails here too. The address rows also fix the order of
 * the checks: line break first, then scheme, then user information and host.
 */
#include "model/rules.hpp"

#include <gtest/gtest.h>

namespace qm = quorvane_core::model;
using Kind = qm::ReadyMode::Kind;

namespace {
// Answers both a foreign host and user information in the authority.
const char* kLocalOnly = "健康检查只允许本机地址（localhost 或 127.0.0.1）";
const char* kScheme = "健康检查地址需要以 http:// 或 https:// 开头";
const char* kLineBreak = "健康检查地址不能包含换行";
}  // namespace

TEST(ReadyModeParse, ModesWithoutAddress) {
    struct Case { std::string mode; bool spring; Kind kind; };
    const Case cases[] = {
        {"", false, Kind::Process},
        {"", true, Kind::SpringLog},
        {"  auto\t", false, Kind::Process},
        {"auto", true, Kind::SpringLog},
        {"\u3000auto\u00A0", true, Kind::SpringLog},
        {"spring-log", false, Kind::SpringLog},
        {"process", true, Kind::Process},
    };
    for (const auto& c : cases) {
        // The address is not looked at for these modes, even a bad one.
        auto r = qm::ReadyMode::parse(c.mode, "ftp://example.com\n", c.spring);
        // The streamed text is evaluated only when the assertion fails, so error() is not asked of
        // a success.
        ASSERT_TRUE(r) << c.mode << ": " << r.error().display();
        EXPECT_EQ(r->kind, c.kind) << c.mode;
        EXPECT_EQ(r->url, "");
    }
}

TEST(ReadyModeParse, UnknownModeNamesTheTrimmedText) {
    struct Case { std::string mode, message; };
    // Blanks are trimmed before the mode is compared and reported, but case is kept: " HTTP " is
    // reported as "HTTP" and does not match "http".
    const Case cases[] = {
        {"Auto", "未知的就绪检测方式: Auto"},
        {" HTTP ", "未知的就绪检测方式: HTTP"},
        {"spring_log", "未知的就绪检测方式: spring_log"},
    };
    for (const auto& c : cases) {
        auto r = qm::ReadyMode::parse(c.mode, "http://localhost/", false);
        ASSERT_FALSE(r) << c.mode;
        EXPECT_EQ(r.error().kind, quorvane_core::ErrorKind::Invalid);
        EXPECT_EQ(r.error().display(), c.message);
    }
}

TEST(ReadyModeParse, HttpAddresses) {
    // A null error marks a row that must pass; want is then the trimmed address.
    struct Case { std::string url; std::string want; const char* error; };
    const Case cases[] = {
        {"  http://localhost:8080/actuator/health \t", "http://localhost:8080/actuator/health", nullptr},
        {"https://127.0.0.1", "https://127.0.0.1", nullptr},
        {"http://127.0.0.1?x=1", "http://127.0.0.1?x=1", nullptr},
        {"http://localhost#top", "http://localhost#top", nullptr},
        {"http://[::1]:9000/ready", "http://[::1]:9000/ready", nullptr},
        {"http://[::1", "http://[::1", nullptr},  // unclosed bracket: host runs to the end
        {"http://localhost/\n", "http://localhost/", nullptr},  // trailing LF is trimmed away
        {"http://localhost:8080/a@b", "http://localhost:8080/a@b", nullptr},  // "@" in the path is harmless
        {"http://localhost/?u=a@b", "http://localhost/?u=a@b", nullptr},
        // Host rule.
        {"http://LOCALHOST/", "", kLocalOnly},
        {"http://127.0.0.1.example.com/", "", kLocalOnly},
        {"http://example.com/", "", kLocalOnly},
        {"http://[::2]/", "", kLocalOnly},
        {"http://::1/", "", kLocalOnly},  // ::1 only inside brackets
        {"http://", "", kLocalOnly},      // empty host
        {"http://user@localhost/", "", kLocalOnly},
        // User information would make a client connect to the host after "@".
        {"http://localhost:80@example.com/", "", kLocalOnly},
        {"http://[::1]@example.com/", "", kLocalOnly},
        {"http://127.0.0.1@evil?x", "", kLocalOnly},
        // Scheme rule.
        {"", "", kScheme},
        {"HTTP://localhost/", "", kScheme},
        {"ftp://localhost/", "", kScheme},
        {"localhost:8080", "", kScheme},
        {"http:/", "", kScheme},
        // Line breaks are checked after trimming; NUL is not white space.
        {"http://local\nhost/", "", kLineBreak},
        {"http://localhost/\r/x", "", kLineBreak},
    };
    for (const auto& c : cases) {
        // The blanks test the trimming of the mode; spring_boot is true to show that it does not
        // change an explicit "http".
        auto r = qm::ReadyMode::parse(" http ", c.url, true);
        if (c.error) {
            ASSERT_FALSE(r) << c.url;
            EXPECT_EQ(r.error().display(), c.error) << c.url;
        } else {
            ASSERT_TRUE(r) << c.url << ": " << r.error().display();
            EXPECT_EQ(r->kind, Kind::Http);
            EXPECT_EQ(r->url, c.want);
        }
    }
    // A trailing NUL survives trimming and fails.
    auto nul = qm::ReadyMode::parse("http", std::string("http://localhost/\0", 18), false);
    // The length 18 counts the 17 characters of the address and the NUL; without it the string
    // would end before the NUL and the parse would succeed.
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().display(), kLineBreak);
}

TEST(ClassifyOutput, Table) {
    using C = qm::OutputClass;
    struct Case { std::string line; C want; };
    // Started needs both "Started " and " second" somewhere in the line. Failure markers are
    // looked for first, so a line with both kinds is a StartFailure.
    const Case cases[] = {
        {"2026-03-01 INFO Started DemoApplication in 3.2 seconds (process running for 3.9)", C::Started},
        {"Started App in 1 second", C::Started},
        {"took 2 seconds; Started App", C::Started},  // either order
        {"Started App", C::None},
        {"started App in 3 seconds", C::None},  // case matters
        {"Startedx in 3 seconds", C::None},     // "Started " needs its blank
        {"[INFO] BUILD FAILURE", C::StartFailure},
        {"BUILD FAILED in 4s", C::StartFailure},
        {"FAILURE: Build failed with an exception.", C::StartFailure},
        {"***************************\nAPPLICATION FAILED TO START", C::StartFailure},
        {"Started App in 2 seconds BUILD FAILURE", C::StartFailure},  // failure wins
        {"build failure", C::None},
        {"", C::None},
    };
    for (const auto& c : cases) EXPECT_EQ(qm::classify_output(c.line), c.want) << c.line;
}

TEST(RejectControlChars, OnlyNulLfCrFail) {
    struct Case { std::string text; bool ok; };
    // The explicit length 3 keeps the embedded NUL; a plain literal would end at "a" and pass.
    const Case cases[] = {
        {"a\tb", true},
        {"", true},
        {"名称\x7f\x1b", true},
        {"a\rb", false},
        {"a\n", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        auto r = qm::reject_control_chars("JVM 参数", c.text);
        EXPECT_EQ(r.has_value(), c.ok) << c.text;
        // Only a refused row has a message; the label stands directly before the fixed text, with
        // no blank added.
        if (!r) {
            EXPECT_EQ(r.error().display(), "JVM 参数不能包含换行");
        }
    }
    // This is the mode that parse resolves by spring_boot.
    EXPECT_EQ(qm::default_ready_mode(), "auto");
}
