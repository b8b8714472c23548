/*
 * Checks the enum texts against their parsers, the exact matching and messages of those parsers,
 * and the starting values of a new project's configuration.
 */
#include "model/records.hpp"

#include <gtest/gtest.h>

namespace qm = quorvane_core::model;

TEST(Enums, TextsRoundTripThroughParsers) {
    // Both directions use one table, so a table in the wrong order would still pass this round
    // trip; that is why some texts are pinned literally below.
    for (auto t : {qm::BuildType::Maven, qm::BuildType::Gradle, qm::BuildType::Jar, qm::BuildType::Node})
        EXPECT_EQ(qm::parse_build_type(qm::to_text(t)).value(), t);
    for (auto s : {qm::RunStatus::Idle, qm::RunStatus::Starting, qm::RunStatus::Running, qm::RunStatus::Stopping,
                   qm::RunStatus::Stopped, qm::RunStatus::StartFailed, qm::RunStatus::Unknown})
        EXPECT_EQ(qm::parse_run_status(qm::to_text(s)).value(), s);
    EXPECT_EQ(qm::to_text(qm::RunStatus::StartFailed), "startFailed");
    EXPECT_EQ(qm::to_text(qm::GroupMemberOutcome::Restarted), "restarted");
    EXPECT_EQ(qm::to_text(qm::GroupMemberOutcome::Failed), "failed");
}

TEST(Enums, ParsersAreExactAndUntrimmed) {
    struct Case { std::string in, message; };
    // " maven" gives two blanks in the message: one ends the fixed text, the other belongs to the
    // input.
    const Case build[] = {
        {"Maven", "未知的构建类型: Maven"},
        {" maven", "未知的构建类型:  maven"},
        {"", "未知的构建类型: "},
        {"npm", "未知的构建类型: npm"},
    };
    for (const auto& c : build) {
        auto r = qm::parse_build_type(c.in);
        // Ends the test on an unexpected success, so error() is read only from a failure.
        ASSERT_FALSE(r) << c.in;
        EXPECT_EQ(r.error().kind, quorvane_core::ErrorKind::Invalid);
        EXPECT_EQ(r.error().display(), c.message);
    }
    const Case status[] = {
        {"startfailed", "未知的运行状态: startfailed"},
        {"Running", "未知的运行状态: Running"},
        {"idle\n", "未知的运行状态: idle\n"},
        {"", "未知的运行状态: "},
    };
    for (const auto& c : status) {
        auto r = qm::parse_run_status(c.in);
        ASSERT_FALSE(r) << c.in;
        EXPECT_EQ(r.error().display(), c.message);
    }
}

TEST(RunConfigDefault, IsTheLocalDevelopmentConfiguration) {
    auto c = qm::RunConfig::new_default("p1", "/x/app.jar");
    // Fields not named here keep their defaults, so the comparison also catches new_default
    // setting one too many.
    qm::RunConfig want;
    want.project_id = "p1";
    want.jar_path = "/x/app.jar";
    want.name = "本地开发";
    want.is_default = true;
    want.ready_mode = "auto";
    EXPECT_EQ(c, want);
    EXPECT_TRUE(c.id.empty());
}
