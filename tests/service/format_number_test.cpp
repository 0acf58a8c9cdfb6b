/*
 * Checks the label text made from a float: it is rounded to a whole number with halves going away
 * from zero, padded to two digits unless the input is exactly zero, and split into groups of three
 * by any separator string.
 */
#include <gtest/gtest.h>

#include "service/helpers.h"

using PelkoJump::Helpers;

TEST(FormatNumber, LabelTexts) {
    struct Case {
        float in;
        const char* sep;
        const char* out;
    } cases[] = {
        {0.0f, ",", "0"},
        {-0.0f, ",", "0"},
        {5, ",", "05"},
        {-5, ",", "-05"},
        {42, ",", "42"},
        {1000, ",", "1,000"},
        {1234567, ",", "1,234,567"},
        {12.6f, ",", "13"},
        {12.5f, ",", "13"},
        {-12.5f, ",", "-13"},
        {2.5f, ",", "03"},
        {0.4f, ",", "00"},
        {999, ",", "999"},
        {100000, ",", "100,000"},
        {1234567, ".", "1.234.567"},
        {1234567, "\u202f", "1\u202f234\u202f567"},
        {16777216, ",", "16,777,216"},
        {-1000, ",", "-1,000"},
        {3e20f, ",", "300,000,006,012,263,202,816"},
    };
    for (auto& c : cases) EXPECT_EQ(Helpers::formatNumber(c.in, c.sep), c.out) << "for " << c.in;
}

TEST(FormatNumber, DefaultSeparatorIsAComma) {
    // The one-argument call takes its separator from this class-wide field, so the test sets it
    // first and does not depend on what ran before.
    Helpers::groupSeparator = ",";
    EXPECT_EQ(Helpers::formatNumber(1234), "1,234");
}
