// Label texts for prizes and season countdowns, and timestamps turned into local dates.
#include "service/helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/log.h"

namespace {

using PelkoJump::Helpers;
using PelkoJump::TimeSpan;

struct NumberCase {
    int64_t number;
    const char* text;
};

// Zero, negatives and values below 1000 are written in full, with grouping where needed. From 1000
// up the value is cut to three significant digits, then shown in thousands or millions with
// trailing zeros dropped: 1999 becomes 1990 and then "1.99k", and 1100 gives "1.1k". Nothing is
// rounded up, so 999999 stays "999k". M is the largest unit, which is why 2147483647 reads
// "2140M".
TEST(FormatNumberToString, SwitchesUnitsAtTheRoundedValue) {
    const NumberCase cases[] = {
        {0, "0"},
        {999, "999"},
        {-5000, "-5,000"},
        {1000, "1k"},
        {1234, "1.23k"},
        {1999, "1.99k"},
        {12345, "12.3k"},
        {99999, "99.9k"},
        {100000, "100k"},
        {123456, "123k"},
        {999999, "999k"},
        {1000000, "1M"},
        {1234567, "1.23M"},
        {12345678, "12.3M"},
        {99999999, "99.9M"},
        {100000000, "100M"},
        {123456789, "123M"},
        {2147483647, "2140M"},
        {-1234567, "-1,234,567"},
        {1010, "1.01k"},
        {1100, "1.1k"},
        {-1, "-1"},
        // Beyond the 32-bit prize the unit no longer fits 32 bits; the value stays exact.
        {1000000000000, "1000000M"},
        {INT64_MAX, "9220000000000M"},
        {INT64_MIN, "-9,223,372,036,854,775,808"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Helpers::formatNumberToString(c.number, ",", "."), c.text) << c.number;
}

// The second argument separates groups and the third is the decimal mark. A shortened number uses
// just the decimal mark, a negative one just the group separator, and 100000 needs neither because
// "100k" has no fraction.
TEST(FormatNumberToString, UsesTheGivenSeparators) {
    EXPECT_EQ(Helpers::formatNumberToString(1234, ".", ","), "1,23k");
    EXPECT_EQ(Helpers::formatNumberToString(12345678, ".", ","), "12,3M");
    EXPECT_EQ(Helpers::formatNumberToString(-1234567, "\u202f", ","), "-1\u202f234\u202f567");
    EXPECT_EQ(Helpers::formatNumberToString(100000, ".", ","), "100k");
}

// Digits after the third are replaced by zeros, never rounded: 9999 gives 9990. Negative input
// comes back unchanged, as -98765 shows. The exact powers of ten and the values near them guard
// the digit count, where an error of one would keep two or four digits.
TEST(MaxThreeSignificantDigits, KeepsThreeLeadingDigits) {
    const std::pair<int64_t, int64_t> cases[] = {
        {999, 999},
        {1234, 1230},
        {9999, 9990},
        {12345, 12300},
        {999999, 999000},
        {1234567, 1230000},
        {2147483647, 2140000000},
        {1, 1},
        {0, 0},
        {-98765, -98765},
        {1000000000000, 1000000000000},
        {999999999999999, 999000000000000},  // a double log10 would give 15 digits here
        {123456789012345678, 123000000000000000},
        {INT64_MAX, 9220000000000000000},
    };
    for (auto [in, out] : cases) EXPECT_EQ(Helpers::MaxThreeSignificantDigits(in), out) << in;
}

// One duration given as its parts, with the label expected for it and the JSON that the helper
// writes to the log on the way.
struct SpanCase {
    int64_t days, hours, minutes, seconds;
    const char* text;
    const char* json;
};

TEST(GetHoursFormat, PadsTheClockAndKeepsEveryDayDigit) {
    const SpanCase cases[] = {
        {0, 0, 0, 0, "0D 00:00:00", R"({"days":0,"hours":0,"minutes":0,"seconds":0})"},
        {0, 0, 0, 45, "0D 00:00:45", R"({"days":0,"hours":0,"minutes":0,"seconds":45})"},
        {1, 2, 3, 4, "1D 02:03:04", R"({"days":1,"hours":2,"minutes":3,"seconds":4})"},
        {12, 23, 59, 59, "12D 23:59:59", R"({"days":12,"hours":23,"minutes":59,"seconds":59})"},
        {100, 0, 0, 0, "100D 00:00:00", R"({"days":100,"hours":0,"minutes":0,"seconds":0})"},
        {0, 10, 9, 10, "0D 10:09:10", R"({"days":0,"hours":10,"minutes":9,"seconds":10})"},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case, so the two lines counted below come from this one call.
        engine::LogCapture cap;
        // Folds the parts into seconds: 12 days 23:59:59 is 311 hours, then 18719 minutes, then
        // 1123199 seconds.
        int64_t s = ((c.days * 24 + c.hours) * 60 + c.minutes) * 60 + c.seconds;
        // A fraction of a second is dropped, not rounded.
        TimeSpan span{s * TimeSpan::TicksPerSecond + 9'999'999};
        EXPECT_EQ(Helpers::getHoursFormat(span), c.text);
        // Must stop the test when it fails, since the checks below index both lines.
        ASSERT_EQ(cap.lines().size(), 2u);
        EXPECT_EQ(cap.lines()[0].text,
                  std::string("pelko_bounce: helpers[getHoursFormat]") + c.json);
        EXPECT_EQ(cap.lines()[1].text, std::string("pelko_bounce: Game[onGameInfo]") + c.text);
    }
}

// TZ belongs to the whole process. The fixture records it before each test and puts it back
// afterwards, so that a zone chosen here cannot change the local times seen by later tests.
class LocalZone : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Copied because the pointer from getenv may no longer be valid once setenv has run.
        // hadTz_ keeps a TZ that was set but empty apart from one that was not set, which need
        // different handling in TearDown.
        saved_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
    }
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void zone(const char* tz) {
        setenv("TZ", tz, 1);
        // Makes the C library read the new TZ. Without this call some time functions may go on
        // using the previous zone.
        tzset();
    }

  private:
    std::string saved_;
    bool hadTz_ = false;
};

TEST_F(LocalZone, ConvertToDateGivesLocalCalendarFields) {
    struct Case {
        const char* tz;  // POSIX zone strings: no time zone database needed
        int32_t stamp;
        int year, month, day, hour, minute, second;
        // Seconds to add to UTC to get local time. POSIX zone strings carry the opposite sign:
        // EST5 lies behind UTC and gives -18000, while IST-5:30 lies ahead and gives 19800.
        int64_t offset;
    };
    const Case cases[] = {
        {"UTC0", 0, 1970, 1, 1, 0, 0, 0, 0},
        {"EST5", 0, 1969, 12, 31, 19, 0, 0, -5 * 3600},
        {"IST-5:30", 0, 1970, 1, 1, 5, 30, 0, 19800},
        {"UTC0", -1, 1969, 12, 31, 23, 59, 59, 0},
        {"UTC0", 1700000000, 2023, 11, 14, 22, 13, 20, 0},
        {"UTC0", INT32_MAX, 2038, 1, 19, 3, 14, 7, 0},
        {"UTC0", INT32_MIN, 1901, 12, 13, 20, 45, 52, 0},
    };
    for (const auto& c : cases) {
        zone(c.tz);
        auto d = Helpers::convertToDate(c.stamp);
        EXPECT_EQ(d.unixSeconds, c.stamp);
        EXPECT_EQ((std::array<int, 6>{d.year, d.month, d.day, d.hour, d.minute, d.second}),
                  (std::array<int, 6>{c.year, c.month, c.day, c.hour, c.minute, c.second}))
            << c.tz << " " << c.stamp;
        EXPECT_EQ(d.utcOffsetSeconds, c.offset) << c.tz;
    }
}

TEST_F(LocalZone, CountdownDoesNotDependOnTheZone) {
    zone("UTC0");
    auto endUtc = Helpers::convertToDate(1700003600);
    auto nowUtc = Helpers::convertToDate(1700000000);
    // A southern zone whose summer time covers November, when both stamps fall. Local time is then
    // 13 hours ahead of UTC.
    zone("NZST-12NZDT,M9.5.0,M4.1.0/3");
    auto endNz = Helpers::convertToDate(1700003600);
    auto nowNz = Helpers::convertToDate(1700000000);
    EXPECT_EQ(endUtc - nowUtc, TimeSpan::fromSeconds(3600));
    EXPECT_EQ(endNz - nowNz, TimeSpan::fromSeconds(3600));
    // Shows that the zone change took effect, without which the equal differences would prove
    // nothing: the end falls in hour 23 in UTC and in hour 12 in the second zone.
    EXPECT_NE(endUtc.hour, endNz.hour);
}

}  // namespace
