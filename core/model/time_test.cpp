/*
 * Checks the record and log formatters against fixed tables of second, nanosecond and offset
 * values, then checks the two clock-reading functions by shape and UTC offset, since their exact
 * text changes from call to call.
 */
#include "model/time.hpp"

#include <ctime>
#include <regex>

#include <gtest/gtest.h>

namespace qm = quorvane_core::model;

TEST(Rfc3339, Table) {
    // 2026-03-01T09:15:02Z
    const int64_t t = 1772356502;
    struct Case { int64_t secs, nanos; int32_t offset; std::string want; };
    // The fraction takes the shortest of 3, 6 or 9 digits that loses nothing: 45'000'000 ns gives
    // .045, while 45'100'000 ns needs .045100. The offset moves the printed clock as well as the
    // suffix, so 09:15:02 at -03:30 reads 05:45:02.
    const Case cases[] = {
        {t, 0, 0, "2026-03-01T09:15:02+00:00"},
        {t, 45'000'000, 0, "2026-03-01T09:15:02.045+00:00"},
        {t, 45'100'000, 0, "2026-03-01T09:15:02.045100+00:00"},
        {t, 1'000, 0, "2026-03-01T09:15:02.000001+00:00"},
        {t, 1, 0, "2026-03-01T09:15:02.000000001+00:00"},
        {t, 999'999'999, 0, "2026-03-01T09:15:02.999999999+00:00"},
        {t, 500'000'000, 8 * 3600, "2026-03-01T17:15:02.500+08:00"},
        {t, 0, -(3 * 3600 + 30 * 60), "2026-03-01T05:45:02-03:30"},
        {t, 0, -10 * 3600, "2026-02-28T23:15:02-10:00"},  // back over a month end
        {t, 0, 14 * 3600 + 45 * 60, "2026-03-02T00:00:02+14:45"},
        {0, 0, 0, "1970-01-01T00:00:00+00:00"},
        {-1, 0, 0, "1969-12-31T23:59:59+00:00"},
        {951782400, 0, 0, "2000-02-29T00:00:00+00:00"},  // leap day
    };
    for (const auto& c : cases) EXPECT_EQ(qm::format_rfc3339(c.secs, c.nanos, c.offset), c.want);
}

TEST(LogTime, TruncatesToMilliseconds) {
    const int64_t t = 1772356502;
    struct Case { int64_t secs, nanos; int32_t offset; std::string want; };
    // In the last row, t less 9 h 15 min 2 s is midnight and 86399 s more is 23:59:59, where
    // rounding 999.6 ms up would carry into the next day.
    const Case cases[] = {
        {t, 45'000'000, 0, "2026-03-01 09:15:02.045"},
        {t, 0, 0, "2026-03-01 09:15:02.000"},
        {t, 999'999'999, 0, "2026-03-01 09:15:02.999"},  // never rounds up to ".1000"
        {t, 1'999'999, 3600, "2026-03-01 10:15:02.001"},
        {t + 86399 - 9 * 3600 - 15 * 60 - 2, 999'600'000, 0, "2026-03-01 23:59:59.999"},
    };
    for (const auto& c : cases) EXPECT_EQ(qm::format_log_time(c.secs, c.nanos, c.offset), c.want);
}

TEST(Now, HasTheRecordAndLogShapes) {
    std::regex record(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?[+-]\d\d:\d\d)");
    std::regex log(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})");
    EXPECT_TRUE(std::regex_match(qm::now_rfc3339(), record)) << qm::now_rfc3339();
    EXPECT_TRUE(std::regex_match(qm::now_log_time(), log)) << qm::now_log_time();
}

TEST(Now, UsesTheLocalOffset) {
    time_t t = time(nullptr);
    tm local{};
    ASSERT_TRUE(localtime_r(&t, &local));
    // Zero nanoseconds print no fraction, so date and time fill exactly 19 characters and the
    // offset starts at index 19.
    std::string offset = qm::format_rfc3339(0, 0, static_cast<int32_t>(local.tm_gmtoff)).substr(19);
    std::string now = qm::now_rfc3339();
    EXPECT_EQ(now.substr(now.size() - 6), offset);
}
