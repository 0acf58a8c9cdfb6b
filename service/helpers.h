#pragma once
// Texts for labels: counts, prizes, time spans, dates.
#include <cstdint>
#include <string>
#include <string_view>

#include "service/date_time.h"

namespace PelkoJump {

class Helpers {
  public:
    // The device locale's separators, read once at start-up (readLocale); "," and "." where
    // the locale has none.
    static std::string groupSeparator;
    static std::string decimalSeparator;
    static void readLocale();

    // A count as label text: "0" for zero, otherwise rounded half away from zero, at least
    // two digits, the group separator between every three ("05", "1,234,567").
    static std::string formatNumber(float number);
    static std::string formatNumber(float number, std::string_view separator);

    // A prize as label text, by its three leading digits: "999", "1.23k", "123k", "1.23M",
    // "2140M"; below 1000 (negatives too) the whole number with group separators.
    static std::string formatNumberToString(int64_t num);
    static std::string formatNumberToString(int64_t num, std::string_view groupSeparator,
                                            std::string_view decimalSeparator);
    // Keeps the three leading decimal digits of a positive value (1234567 -> 1230000); zero
    // and negative values come back unchanged. Exact over the whole 64-bit range.
    static int64_t MaxThreeSignificantDigits(int64_t x);

    // "1D 02:03:04": whole days, then hours, minutes and seconds of two digits each. Logs the
    // span and the result.
    static std::string getHoursFormat(TimeSpan time);

    // Seconds since 1970-01-01 00:00:00 UTC as a date-time in the local time zone.
    static DateTime convertToDate(int32_t timeStamp);
};

}  // namespace PelkoJump
