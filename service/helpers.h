#pragma once
// Texts for labels: counts, prizes, time spans, dates.
#include <string>
#include <string_view>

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
};

}  // namespace PelkoJump
