/*
 * Formats UTC instants, shifted to a given offset, as RFC 3339 text or as a shorter log time. Both
 * formats go through to_civil and date_time and differ in separator, fraction and offset. The now_
 * functions read the clock and zone offset, then call the same formatters, whose results depend on
 * their arguments alone.
 */
#include "model/time.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace quorvane_core::model {

namespace {

struct Civil {
    int64_t year;
    unsigned month, day, hour, minute, second;
    int64_t nanos;  // 0 ..= 999'999'999
};

// Local civil time of a UTC instant shifted by the offset. Seconds and
// nanoseconds are normalised first so a negative nanosecond count borrows.
Civil to_civil(int64_t secs, int64_t nanos, int32_t offset_secs) {
    // Division truncates toward zero, so the remainder can be negative: 10 s and -1 ns become 9 s
    // and 999999999 ns.
    secs += nanos / 1'000'000'000;
    nanos %= 1'000'000'000;
    if (nanos < 0) { nanos += 1'000'000'000; secs -= 1; }
    int64_t local = secs + offset_secs;
    int64_t days = local / 86400;
    int64_t rem = local % 86400;
    // The same borrow for days: local second -1 gives day 0 and remainder -1, corrected to day -1
    // and 86399, which is 1969-12-31 23:59:59.
    if (rem < 0) { rem += 86400; days -= 1; }
    std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
    return Civil{static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                 static_cast<unsigned>(ymd.day()), static_cast<unsigned>(rem / 3600),
                 static_cast<unsigned>(rem % 3600 / 60), static_cast<unsigned>(rem % 60), nanos};
}

std::string date_time(const Civil& c, char sep) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u%c%02u:%02u:%02u", static_cast<long long>(c.year),
                  c.month, c.day, sep, c.hour, c.minute, c.second);
    return buf;
}

struct Now {
    int64_t secs, nanos;
    int32_t offset;
};

Now now_local() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    time_t t = ts.tv_sec;
    int32_t offset = 0;
    // Seconds east of UTC at this very instant, so summer time is counted. If the conversion fails
    // the offset stays 0 and the time is written as UTC.
    if (localtime_r(&t, &local)) offset = static_cast<int32_t>(local.tm_gmtoff);
    return Now{ts.tv_sec, ts.tv_nsec, offset};
}

}  // namespace

std::string format_rfc3339(int64_t secs, int64_t nanos, int32_t offset_secs) {
    Civil c = to_civil(secs, nanos, offset_secs);
    std::string out = date_time(c, 'T');
    char buf[32];
    // The fewest of 3, 6 or 9 digits that hold the fraction exactly.
    if (c.nanos != 0) {
        // 1500000 ns is no whole number of milliseconds but is one of microseconds, so it becomes
        // ".001500".
        if (c.nanos % 1'000'000 == 0) std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(c.nanos / 1'000'000));
        else if (c.nanos % 1000 == 0) std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(c.nanos / 1000));
        else std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(c.nanos));
        out += buf;
    }
    int32_t off = offset_secs;
    char sign = off < 0 ? '-' : '+';
    // Widened before the sign change, since the smallest int32_t has no positive counterpart. An
    // offset of -19800 gives 19800 here and "-05:30" below.
    int64_t a = off < 0 ? -static_cast<int64_t>(off) : off;
    std::snprintf(buf, sizeof buf, "%c%02lld:%02lld", sign, static_cast<long long>(a / 3600),
                  static_cast<long long>(a % 3600 / 60));
    out += buf;
    return out;
}

// Writes three digits even for a zero fraction, and no offset.
std::string format_log_time(int64_t secs, int64_t nanos, int32_t offset_secs) {
    Civil c = to_civil(secs, nanos, offset_secs);
    char buf[16];
    // Truncated, never rounded: rounding could give ".1000".
    std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(c.nanos / 1'000'000));
    return date_time(c, ' ') + buf;
}

std::string now_rfc3339() {
    Now n = now_local();
    return format_rfc3339(n.secs, n.nanos, n.offset);
}

std::string now_log_time() {
    Now n = now_local();
    return format_log_time(n.secs, n.nanos, n.offset);
}

}  // namespace quorvane_core::model
