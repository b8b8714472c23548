/*
 * Turns RFC 3339 text into epoch seconds and derives from it how long a run has been up. The
 * parser checks fixed character positions, then field ranges and the calendar, then moves an index
 * over the optional fraction and the zone; the text is accepted only when that index ends exactly
 * at its length. The uptime calculation takes the current time as an argument, and a thin wrapper
 * feeds it the real-time clock.
 */
#include "engine/run_time.hpp"

#include <chrono>
#include <ctime>

namespace quorvane_core::engine {

namespace {

bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

std::optional<int64_t> parse_rfc3339_seconds(std::string_view s) {
    int y, mo, d, h, mi, sec;
    if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
        !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) || s[13] != ':' ||
        !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, sec))
        return std::nullopt;
    // Second 60 passes as a leap second and counts like second 0 of the next minute. Days too high
    // for the month, such as 30 February, are caught by ymd.ok() below.
    if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || sec > 60) return std::nullopt;
    using namespace std::chrono;
    year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok()) return std::nullopt;
    std::size_t i = 19;
    if (i < s.size() && s[i] == '.') {
        ++i;
        std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == start) return std::nullopt;
    }
    int offset = 0;
    if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
        ++i;
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        int oh, om;
        if (!digits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !digits(s, i + 4, 2, om) ||
            oh > 23 || om > 59)
            return std::nullopt;
        // For +02:00 this is 7200, subtracted at the end, so 12:00+02:00 counts as 10:00 UTC.
        offset = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
        i += 6;
    } else {
        return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    int64_t days = sys_days{ymd}.time_since_epoch().count();
    return days * 86400 + h * 3600 + mi * 60 + sec - offset;
}

uint64_t uptime_at(std::string_view started_at, model::RunStatus status, int64_t now_seconds) {
    using model::RunStatus;
    if (started_at.empty()) return 0;
    if (status != RunStatus::Starting && status != RunStatus::Running && status != RunStatus::Stopping) return 0;
    auto start = parse_rfc3339_seconds(started_at);
    // Checked before the unsigned cast, where a negative difference would become a huge uptime.
    if (!start || now_seconds < *start) return 0;
    return static_cast<uint64_t>(now_seconds - *start);
}

uint64_t uptime(std::string_view started_at, model::RunStatus status) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return uptime_at(started_at, status, ts.tv_sec);
}

}  // namespace quorvane_core::engine
