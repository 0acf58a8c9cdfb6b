/*
 * Breaks a Unix time into local calendar fields and the zone's offset through the C library.
 */
#include "service/date_time.h"

#include <ctime>

namespace PelkoJump {

DateTime DateTime::fromUnixSeconds(int64_t seconds) {
    DateTime d;
    d.unixSeconds = seconds;
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // localtime_r need not read TZ itself, so this picks up a changed zone.
    tzset();
    if (!localtime_r(&t, &local)) return d;
    d.year = local.tm_year + 1900;
    d.month = local.tm_mon + 1;
    d.day = local.tm_mday;
    d.hour = local.tm_hour;
    d.minute = local.tm_min;
    d.second = local.tm_sec;
    d.utcOffsetSeconds = local.tm_gmtoff;
    return d;
}

DateTime DateTime::now() {
    return fromUnixSeconds(static_cast<int64_t>(std::time(nullptr)));
}

}  // namespace PelkoJump
