#pragma once
// Time values of the service client: a span in 100-nanosecond ticks and a local date-time.
#include <compare>
#include <cstdint>

namespace PelkoJump {

struct TimeSpan {
    static constexpr int64_t TicksPerSecond = 10'000'000;
    static constexpr int64_t TicksPerDay = 86'400 * TicksPerSecond;

    int64_t ticks = 0;

    static constexpr TimeSpan fromSeconds(int64_t s) { return {s * TicksPerSecond}; }
    // Components, each truncated towards zero as the span's sign goes.
    constexpr int64_t days() const { return ticks / TicksPerDay; }
    constexpr int hours() const { return int(ticks / (3600 * TicksPerSecond) % 24); }
    constexpr int minutes() const { return int(ticks / (60 * TicksPerSecond) % 60); }
    constexpr int seconds() const { return int(ticks / TicksPerSecond % 60); }
    constexpr int64_t totalSeconds() const { return ticks / TicksPerSecond; }
    constexpr bool operator==(const TimeSpan&) const = default;
    constexpr auto operator<=>(const TimeSpan&) const = default;
};

// A moment, with its calendar fields in the device's local time zone (TZ, read via the C
// library when the value is made).
struct DateTime {
    int64_t unixSeconds = 0;  // the moment itself: seconds since 1970-01-01 00:00:00 UTC
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int64_t utcOffsetSeconds = 0;  // local minus UTC at that moment

    static DateTime fromUnixSeconds(int64_t seconds);
    static DateTime now();
    // Later minus earlier, as moments (a daylight-saving change in between does not add or
    // remove an hour).
    TimeSpan operator-(const DateTime& earlier) const {
        return TimeSpan::fromSeconds(unixSeconds - earlier.unixSeconds);
    }
    bool operator==(const DateTime&) const = default;
};

}  // namespace PelkoJump
