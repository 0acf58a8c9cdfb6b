#include "service/helpers.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>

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

std::string Helpers::formatNumber(float number) { return formatNumber(number, groupSeparator); }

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

}  // namespace PelkoJump
