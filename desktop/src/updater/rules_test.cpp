// The updater's pure rules and the status JSON the page reads.

#include <gtest/gtest.h>

#include <fstream>

#include "model/product.hpp"
#include "updater/rules.hpp"
#include "updater/updater.hpp"

namespace quorvane_desktop_lib::updater {
namespace {

using namespace std::chrono_literals;

// Whole dumped texts are compared, so the order of keys counts as well as their values. An absent
// note, minimum or message must leave its key out rather than write null, and percent must keep
// its fraction ("50.0").
TEST(StatusJson, KeyOrderAndOptionalKeys) {
    // The initialisers are positional: running version, offered version, policy, notes, minimum,
    // forced. The JSON puts the notes before the policy, so the two orders must not be mixed up
    // when a field is added.
    UpdateOffer plain{"0.1.1", "0.2.0", "recommend", std::nullopt, std::nullopt, false};
    UpdateOffer full{"0.1.1", "0.2.0", "force", "修复", "0.1.0", true};
    struct Row {
        UpdaterStatus status;
        std::string json;
    } rows[] = {
        {state::Idle{"0.1.1"}, R"({"state":"idle","currentVersion":"0.1.1"})"},
        {state::Checking{"0.1.1"}, R"({"state":"checking","currentVersion":"0.1.1"})"},
        {state::NotAvailable{"0.1.1", std::nullopt},
         R"({"state":"not-available","currentVersion":"0.1.1"})"},
        {state::NotAvailable{"0.1.1", "暂无已发布版本"},
         R"({"state":"not-available","currentVersion":"0.1.1","message":"暂无已发布版本"})"},
        {state::Available{plain},
         R"({"state":"available","currentVersion":"0.1.1","version":"0.2.0","updatePolicy":"recommend","forceUpdate":false})"},
        {state::Downloaded{full},
         R"({"state":"downloaded","currentVersion":"0.1.1","version":"0.2.0","releaseNotes":"修复","updatePolicy":"force","minSupportedVersion":"0.1.0","forceUpdate":true})"},
        {state::Downloading{"0.1.1", "0.2.0", transfer_percent(5, 10), 5, 10, "recommend",
                            std::nullopt, false},
         R"({"state":"downloading","currentVersion":"0.1.1","version":"0.2.0","percent":50.0,"transferred":5,"total":10,"updatePolicy":"recommend","forceUpdate":false})"},
        {state::Error{"0.1.1", "x"}, R"({"state":"error","currentVersion":"0.1.1","message":"x"})"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(quorvane_core::text::dump(to_json(r.status)), r.json);
    EXPECT_EQ(quorvane_core::text::dump(to_json(InstallResult{true, std::nullopt})), R"({"ok":true})");
    EXPECT_EQ(quorvane_core::text::dump(to_json(InstallResult{false, "更新尚未下载完成"})),
              R"({"ok":false,"message":"更新尚未下载完成"})");
}

// Parts compare as numbers, so 0.1.10 is above 0.1.9. Leading "v"s, a fourth part and a "-beta" or
// "+x" tail do not count, and a missing part is zero. 18446744073709551616 is one more than a
// uint64_t holds and reads as 0, which makes that row equal to "0.1".
TEST(CompareSemver, Table) {
    struct Row {
        const char* a;
        const char* b;
        std::strong_ordering want;
    } rows[] = {
        {"0.1.10", "0.1.9", std::strong_ordering::greater},
        {"vv1.2", "1.2.0", std::strong_ordering::equal},
        {"1.2.3.4", "1.2.3", std::strong_ordering::equal},
        {"18446744073709551616.1", "0.1", std::strong_ordering::equal},
        {"01.2.3+x", "1.2.3", std::strong_ordering::equal},
        {"0.1.1-beta", "0.1.1", std::strong_ordering::equal},
        {"1.0", "0.1.1", std::strong_ordering::greater},
        {"0.1.0", "0.1.1", std::strong_ordering::less},
    };
    for (const auto& r : rows) EXPECT_EQ(compare_semver(r.a, r.b), r.want) << r.a << " vs " << r.b;
}

// Raw values go through the steps in the order force_update relies on: policy normalised, blank
// minimum dropped, then the decision. "recommend" with minimum 0.1.2 is still forced, because the
// running 0.1.1 is below it; "forced" is not "force" and falls back to "recommend".
TEST(Policy, NormalisedAndForced) {
    struct Row {
        const char* policy;
        std::optional<std::string> min;
        const char* want_policy;
        bool forced;
        std::optional<std::string> want_min;
    } rows[] = {
        {" FORCE ", std::nullopt, "force", true, std::nullopt},
        {"recommend", "0.1.2", "recommend", true, "0.1.2"},
        {"recommend", "0.1.1", "recommend", false, "0.1.1"},
        {"x", "  ", "recommend", false, std::nullopt},
        {"forced", std::nullopt, "recommend", false, std::nullopt},
    };
    for (const auto& r : rows) {
        std::string policy = normalize_policy(r.policy);
        auto min = blank_to_none(r.min);
        EXPECT_EQ(policy, r.want_policy) << r.policy;
        EXPECT_EQ(min, r.want_min) << r.policy;
        EXPECT_EQ(force_update(policy, "0.1.1", min), r.forced) << r.policy;
    }
}

TEST(PackageFileName, LinuxAndMacProfiles) {
    // Named locals, because the rows hold pointers to the profiles and the loop below reads
    // through them.
    auto linux_p = UpdatePlatform::linux_profile();
    auto mac_p = UpdatePlatform::mac_profile();
    using Opt = std::optional<std::string>;
    // An unusable name and a wrong suffix end differently: "***" filters to nothing and ".dmg" is
    // hidden, so both take the platform's default, while "../../tool.sh" leaves the usable
    // "tool.sh" and is refused for its suffix. "Q.tgz" is refused too, since the suffix is
    // compared as text.
    struct Row {
        const UpdatePlatform* platform;
        Opt raw;
        Opt want;
    } rows[] = {
        {&mac_p, "../../tool.sh", std::nullopt},
        {&mac_p, std::nullopt, "Quorvane.dmg"},
        {&mac_p, ".dmg", "Quorvane.dmg"},
        {&mac_p, "***", "Quorvane.dmg"},
        {&mac_p, "Quorvane 0.2.0.DMG", "Quorvane0.2.0.DMG"},
        {&mac_p, "dir\\pkg.dmg", "pkg.dmg"},
        {&linux_p, "../../tool.sh", std::nullopt},
        {&linux_p, std::nullopt, "Quorvane.tar.gz"},
        {&linux_p, ".tar.gz", "Quorvane.tar.gz"},
        {&linux_p, "***", "Quorvane.tar.gz"},
        {&linux_p, "日本.tar.gz", "Quorvane.tar.gz"},
        {&linux_p, "a/Q.TAR.GZ", "Q.TAR.GZ"},
        {&linux_p, "dir\\pkg.tar.gz", "pkg.tar.gz"},
        {&linux_p, "Q.zip", std::nullopt},
        {&linux_p, "Q.tgz", std::nullopt},
    };
    for (const auto& r : rows)
        EXPECT_EQ(package_file_name(r.raw, *r.platform), r.want) << r.raw.value_or("<none>");
}

// The version loses its space but keeps its letters and dots. "版本" has no permitted byte, so
// "update" stands in and the name never begins with the bare hyphen.
TEST(StoredName, VersionFilteredIntoTheName) {
    EXPECT_EQ(stored_name("v0.2.0 beta", "Quorvane.tar.gz"), "v0.2.0beta-Quorvane.tar.gz");
    EXPECT_EQ(stored_name("版本", "Quorvane.tar.gz"), "update-Quorvane.tar.gz");
    EXPECT_EQ(stored_name("v0.2.0 beta", "Quorvane.dmg"), "v0.2.0beta-Quorvane.dmg");
    EXPECT_EQ(stored_name("../..", "Q.tar.gz"), "....-Q.tar.gz");  // no separator survives
}

// A zero total gives 0.0 whatever was received, so an unknown length never divides by zero.
TEST(TransferPercent, Table) {
    EXPECT_EQ(transfer_percent(0, 0), 0.0);
    EXPECT_EQ(transfer_percent(5, 10), 50.0);
    EXPECT_EQ(transfer_percent(11, 10), 100.0);
    EXPECT_EQ(transfer_percent(7, 0), 0.0);
    // Checks the dumped text: the double nearest 100/3 is written with its digits, not rounded for
    // display.
    EXPECT_EQ(quorvane_core::text::dump(transfer_percent(1, 3)), "33.333333333333336");
}

// The two 20-digit rows show that the value decides and not the length: 12345678901234567890 is
// below 2^64 and is kept, 99999999999999999999 is above it and gives 0. Blanks are trimmed at the
// ends only, so "1 2" is refused.
TEST(ContentLength, Table) {
    struct Row {
        const char* text;
        uint64_t want;
    } rows[] = {{"10", 10},   {"+5", 5},   {" 7 \r\n", 7},          {"", 0},
                {"abc", 0},   {"-1", 0},   {"12345678901234567890", 12345678901234567890ull},
                {"123456789012345678901", 0}, {"99999999999999999999", 0}, {"1 2", 0}};
    for (const auto& r : rows) EXPECT_EQ(parse_content_length(r.text), r.want) << r.text;
}

// The action's text appears in both forms, so one function serves the check and the download.
TEST(RequestFailureText, HttpStatusOrNetwork) {
    EXPECT_EQ(request_failure_text("检查更新", {FetchResult::HttpStatus, 404}), "检查更新失败（HTTP 404）");
    EXPECT_EQ(request_failure_text("下载更新", {FetchResult::HttpStatus, 502}), "下载更新失败（HTTP 502）");
    EXPECT_EQ(request_failure_text("检查更新", {FetchResult::BeforeResponse}),
              "网络异常，无法检查更新，请稍后重试");
}

// One millisecond short of the gate is still refused, because whole seconds are compared; exactly
// 45 s passes.
TEST(FocusGate, WholeSecondsAreCompared) {
    EXPECT_FALSE(focus_gate_passes(44999ms, 45));
    EXPECT_TRUE(focus_gate_passes(45000ms, 45));
    EXPECT_FALSE(focus_gate_passes(0ms, 45));
}

// Both trailing slashes of the base address must go before the path is joined, or the result would
// hold "//api".
TEST(Config, ReleaseUrlAndEnvironment) {
    ::setenv("QUORVANE_UPDATE_BASE_URL", "https://127.0.0.1:1//", 1);
    ::setenv("QUORVANE_UPDATE_CA_FILE", "/x/ca.pem", 1);
    UpdaterConfig c = UpdaterConfig::from_environment();
    EXPECT_EQ(c.release_url(), "https://127.0.0.1:1/api/quorvane/release/current");
    EXPECT_EQ(c.ca_file, std::optional<std::string>("/x/ca.pem"));
    EXPECT_EQ(c.user_agent, "Quorvane/" + std::string(quorvane_core::model::product_version));
    ::unsetenv("QUORVANE_UPDATE_BASE_URL");
    ::unsetenv("QUORVANE_UPDATE_CA_FILE");
    // Read again with the variables removed, to reach the defaults. Removing them also matters
    // beyond this test: the environment belongs to the whole process, and later tests would see
    // the values.
    c = UpdaterConfig::from_environment();
    EXPECT_TRUE(c.base_url.starts_with("https://"));
    EXPECT_FALSE(c.ca_file);
}

// The bundle marker is versioned by the build, the program by the core.
TEST(BundleMarker, VersionAgreesWithTheProgram) {
    // Fails when a version bump reaches the build or the core but not both.
    EXPECT_EQ(std::string(QV_PROJECT_VERSION), quorvane_core::model::product_version);
    std::ifstream in(QV_BUNDLE_MARKER);
    auto marker = quorvane_core::text::Json::parse(in);
    EXPECT_EQ(marker["id"], "app.quorvane.desktop");
    // The install script refuses a package whose marker names another version than the offered
    // one, so a marker that lags behind the program would block its own update.
    EXPECT_EQ(marker["version"], std::string(quorvane_core::model::product_version));
}

}  // namespace
}  // namespace quorvane_desktop_lib::updater
