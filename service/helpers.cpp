#include "service/helpers.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/json.h"
#include "platform/log.h"

namespace PelkoJump {

std::string Helpers::groupSeparator = ",";
std::string Helpers::decimalSeparator = ".";

void Helpers::readLocale() {
    std::setlocale(LC_ALL, "");
    const lconv* lc = std::localeconv();
    groupSeparator = (lc && lc->thousands_sep && *lc->thousands_sep) ? lc->thousands_sep : ",";
    decimalSeparator = (lc && lc->decimal_point && *lc->decimal_point) ? lc->decimal_point : ".";
    // Only the separators are wanted; number parsing elsewhere stays in the C locale.
    std::setlocale(LC_ALL, "C");
}

std::string Helpers::formatNumber(float number) {
    return formatNumber(number, groupSeparator);
}

std::string Helpers::formatNumber(float number, std::string_view separator) {
    if (number == 0) return "0";
    if (std::isnan(number)) return "NaN";
    if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
    // Halves away from zero; a float this far out is an integer already, so going through
    // double loses nothing and cannot overflow.
    double rounded = std::round(static_cast<double>(number));
    bool negative = rounded < 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", std::fabs(rounded));
    std::string digits = buf;
    if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
    std::string out;
    out.reserve(digits.size() + digits.size() / 3 * separator.size() + 1);
    if (negative) out += '-';
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    return out;
}

namespace {
// Digits of |value| with `separator` between every three; INT64_MIN included.
std::string grouped(int64_t value, std::string_view separator) {
    uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    std::string out;
    if (value < 0) out += '-';
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    return out;
}

// `quotient` with at most `decimals` digits after the separator, trailing zeros (and a bare
// separator) left out.
std::string shortDecimal(double quotient, int decimals, std::string_view decimalSeparator) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, quotient);
    std::string text = buf;
    size_t point = text.find('.');
    if (point == std::string::npos) return text;
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    if (text.size() > point) text.replace(point, 1, decimalSeparator);
    return text;
}

struct SpanParts {
    int64_t days = 0;
    int hours = 0, minutes = 0, seconds = 0;
    PELKO_JSON_FIELDS(days, hours, minutes, seconds)
};

std::string twoDigits(int v) {
    char buf[16];
    if (v <= 9)
        std::snprintf(buf, sizeof buf, "0%d", v);
    else
        std::snprintf(buf, sizeof buf, "%d", v);
    return buf;
}
}  // namespace

int64_t Helpers::MaxThreeSignificantDigits(int64_t x) {
    if (x <= 0) return x;
    // The digit count gives the whole part of log10(x) without the rounding of a double,
    // which lands on the next power of ten for values like 10^15 - 1.
    int k = 0;
    for (int64_t v = x; v >= 10; v /= 10) ++k;
    int e = k > 2 ? k - 2 : 0;
    int64_t unit = 1;
    for (int i = 0; i < e; ++i) unit *= 10;
    return x / unit * unit;
}

std::string Helpers::formatNumberToString(int64_t num) {
    return formatNumberToString(num, groupSeparator, decimalSeparator);
}

std::string Helpers::formatNumberToString(int64_t num, std::string_view groupSeparator_,
                                          std::string_view decimalSeparator_) {
    int64_t n = MaxThreeSignificantDigits(num);
    if (n >= 100'000'000) return shortDecimal(n / 1e6, 1, decimalSeparator_) + "M";
    if (n >= 1'000'000) return shortDecimal(n / 1e6, 2, decimalSeparator_) + "M";
    if (n >= 100'000) return shortDecimal(n / 1e3, 0, decimalSeparator_) + "k";
    if (n >= 1'000) return shortDecimal(n / 1e3, 2, decimalSeparator_) + "k";
    return grouped(n, groupSeparator_);
}

std::string Helpers::getHoursFormat(TimeSpan time) {
    std::string hours = twoDigits(time.hours());
    std::string minutes = twoDigits(time.minutes());
    std::string seconds = twoDigits(time.seconds());
    engine::log::info(
        "pelko_bounce: helpers[getHoursFormat]" +
        engine::json::toJson(SpanParts{time.days(), time.hours(), time.minutes(), time.seconds()}));
    std::string result = std::to_string(time.days()) + "D " + hours + ":" + minutes + ":" + seconds;
    engine::log::info("pelko_bounce: Game[onGameInfo]" + result);
    return result;
}

DateTime Helpers::convertToDate(int32_t timeStamp) {
    return DateTime::fromUnixSeconds(timeStamp);
}

}  // namespace PelkoJump
