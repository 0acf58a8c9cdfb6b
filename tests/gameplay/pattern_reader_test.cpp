// The typed readers: the reading rule for values, what a sound document reads as, and the
// faults a broken one reports (with the list, the pattern index and the member named).
#include "gameplay/patterns/pattern_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/log.h"

namespace {

using namespace LevelPatterns;

struct IntegerCase {
    const char* text;
    // Empty when the text must be refused.
    std::optional<int32_t> expected;
};

// The spelling decides, not the value: "1.0" and "1e2" are whole numbers in value but are refused,
// and so is a space on either side. Both ends of the range are tested with their first neighbour
// outside, 2147483647 against 2147483648 and likewise below. The lowest value is written as
// -2147483647 - 1 because the literal 2147483648 does not fit in a 32-bit int before the minus
// sign applies.
TEST(PatternReadingRule, IntegersAreWholeNumbersWithin32Bits) {
    const IntegerCase cases[] = {
        {"0", 0},
        {"-1", -1},
        {"2", 2},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"1.0", std::nullopt},
        {"1.5", std::nullopt},
        {"1e2", std::nullopt},
        {"", std::nullopt},
        {"one", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
    };
    // The quotes around the text in the message make the empty string and the cases with a space
    // readable when they fail.
    for (const auto& c : cases) EXPECT_EQ(readInteger(c.text), c.expected) << '"' << c.text << '"';
}

struct FloatCase {
    const char* text;
    std::optional<float> expected;
};

// Results are compared exactly, with no tolerance, so the reader must round as the compiler rounds
// the float literals. 1e39 is refused because the largest float is about 3.4e38, and the words inf
// and nan are refused although common number parsers accept them. "1.5x" shows that the whole text
// has to be used up, not just a leading number.
TEST(PatternReadingRule, LengthsAndAnglesAreSingleFloatsParsedFromTheText) {
    const FloatCase cases[] = {
        {"7.300161", 7.300161f},
        {"0", 0.0f},
        {"-45", -45.0f},
        {"315", 315.0f},
        {"2.5e1", 25.0f},
        {"-0.9673", -0.9673f},
        // Just above the midpoint of 1 and the next float: through a double it would tie to 1.
        {"1.000000059604644775390625000000001", std::nextafter(1.0f, 2.0f)},
        {"1e39", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"", std::nullopt},
        {"1.5x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(readFloat(c.text), c.expected) << '"' << c.text << '"';
}

// A combined document with one pattern per list; `easy` replaces the easy list.
std::string barrelDocument(const std::string& easy) {
    // Medium and hard get one sound pattern apiece, so a document whose easy list is entirely
    // unusable still keeps 2 patterns. The counts in the broken cases rest on this.
    const std::string one =
        R"([{"1": {"rotation": 0, "x": 0, "difY": 0, "barrelType": 1, "movType": 0},
             "cantBarrels": 1}])";
    return "{\"easy\":" + easy + ", \"medium\":" + one + ", \"hard\":" + one + "}";
}

// Entry "1" has "ignore" but no coins and entry "2" the reverse, so both optional members are seen
// present and absent. The rotation 45.0 and the difY 7 show that float members take numbers with
// or without a fraction.
TEST(PatternReader, ReadsEveryMemberOfABarrelEntry) {
    auto result = readBarrelPatterns(barrelDocument(R"([{
        "1": {"rotation": -45, "x": -1, "difY": 2.300161, "barrelType": 2, "movType": 4,
              "ignore": 0},
        "2": {"rotation": 45.0, "x": 2, "difY": 7, "barrelType": 1, "movType": 6,
              "coins": {"1": {"difX": -2.8414, "difY": 6.922046}, "2": {"difX": 0, "difY": 1},
                        "cantCoins": 2}},
        "cantBarrels": 2}])"));
    // The streamed message is evaluated just when the assertion fails, so front() is not called on
    // an empty error list while the result is ok.
    ASSERT_TRUE(result.ok()) << result.errors.front().text();
    ASSERT_EQ(result.document.easy.size(), 1u);
    // Refers into result, which has to stay alive for the rest of the test.
    const BarrelPattern& p = result.document.easy[0];
    EXPECT_EQ(p.cantBarrels, 2);
    ASSERT_EQ(p.entries.size(), 2u);

    const BarrelEntry& first = p.entries[0];
    EXPECT_EQ(first.rotation, -45.0f);
    EXPECT_EQ(first.x, -1);
    EXPECT_EQ(first.difY, 2.300161f);
    EXPECT_EQ(first.barrelType, 2);
    EXPECT_EQ(first.movType, 4);
    // Compared as an optional, so a written 0 has to come back as a present value and not be
    // folded into "no ignore member".
    EXPECT_EQ(first.ignore, std::optional<int32_t>(0));
    EXPECT_FALSE(first.coins.has_value());

    const BarrelEntry& second = p.entries[1];
    EXPECT_EQ(second.rotation, 45.0f);
    EXPECT_EQ(second.x, 2);
    EXPECT_EQ(second.difY, 7.0f);
    EXPECT_EQ(second.movType, 6);
    EXPECT_FALSE(second.ignore.has_value());
    ASSERT_TRUE(second.coins.has_value());
    EXPECT_EQ(second.coins->cantCoins, 2);
    ASSERT_EQ(second.coins->coins.size(), 2u);
    EXPECT_EQ(second.coins->coins[0].difX, -2.8414f);
    EXPECT_EQ(second.coins->coins[0].difY, 6.922046f);
    EXPECT_EQ(second.coins->coins[1].difX, 0.0f);
    EXPECT_EQ(second.coins->coins[1].difY, 1.0f);
}

struct IgnoreCase {
    // Starts with its own comma, since it is pasted directly after the movType value; the empty
    // string then leaves the JSON valid.
    const char* member;  // the "ignore" member as written, or "" for none
    bool skipped;
};

// The test is for equality with 1, not for a nonzero value: 2 and -1 are accepted by the reader
// but do not skip the entry.
TEST(PatternReader, OnlyIgnoreOneSkipsAnEntry) {
    const IgnoreCase cases[] = {
        {"", false},
        {R"(, "ignore": 0)", false},
        {R"(, "ignore": 1)", true},
        {R"(, "ignore": 2)", false},
        {R"(, "ignore": -1)", false},
    };
    for (const auto& c : cases) {
        // For the third case the entry ends in "movType": 0, "ignore": 1}, followed by the count
        // of 1.
        auto result = readBarrelPatterns(barrelDocument(
            std::string(R"([{"1": {"rotation": 0, "x": 0, "difY": 1, "barrelType": 1,)"
                        R"( "movType": 0)") +
            c.member + "}, \"cantBarrels\": 1}]"));
        ASSERT_TRUE(result.ok()) << c.member;
        // at(0) would throw if a skipped entry were left out, so this also shows that skipping is
        // a mark on the entry. It stays in entries and code that walks them has to ask skipped()
        // itself.
        EXPECT_EQ(result.document.easy.at(0).entries.at(0).skipped(), c.skipped) << c.member;
    }
}

// The two forms read differently: a missing "coins" leaves the optional empty, while a count of 0
// gives a present value holding an empty vector. Code that tests just has_value() would take the
// second for an entry with coins.
TEST(PatternReader, CoinsAbsentAndZeroCoinsBothMeanNone) {
    auto result = readBarrelPatterns(barrelDocument(R"([{
        "1": {"rotation": 0, "x": 0, "difY": 0, "barrelType": 1, "movType": 0},
        "2": {"rotation": 0, "x": 0, "difY": 1, "barrelType": 1, "movType": 0,
              "coins": {"cantCoins": 0}},
        "cantBarrels": 2}])"));
    ASSERT_TRUE(result.ok());
    const auto& entries = result.document.easy.at(0).entries;
    EXPECT_FALSE(entries.at(0).coins.has_value());
    ASSERT_TRUE(entries.at(1).coins.has_value());
    EXPECT_TRUE(entries.at(1).coins->coins.empty());
}

// The counts bound what is read: cantBarrels 2 stops before "3", and cantCoins 1 stops before coin
// "2". Unknown members such as "extra" are passed over without an error as well, so surplus data
// does not make a document faulty.
TEST(PatternReader, MembersBeyondTheCountsAreNotRead) {
    // Entry "3" and coin "2" are broken, but the counts stop before them.
    auto result = readBarrelPatterns(barrelDocument(R"([{
        "1": {"rotation": 0, "x": 0, "difY": 0, "barrelType": 1, "movType": 0,
              "coins": {"1": {"difX": 1, "difY": 2}, "2": "broken", "cantCoins": 1}},
        "2": {"rotation": 90, "x": 1, "difY": 3, "barrelType": 2, "movType": 0},
        "3": {"rotation": "broken"},
        "extra": true,
        "cantBarrels": 2}])"));
    ASSERT_TRUE(result.ok()) << result.errors.front().text();
    const auto& p = result.document.easy.at(0);
    EXPECT_EQ(p.entries.size(), 2u);
    EXPECT_EQ(p.entries[1].rotation, 90.0f);
    EXPECT_EQ(p.entries[0].coins->coins.size(), 1u);
}

// Member "1" lands at index 0, so coins[2] is member "3" with (4, -2). The extents agree with the
// coins: the smallest yCant of 0, -1 and -2 is -2, and xCant runs from -1 to 4. The second figure
// shows that a single coin at the origin has all three extents at 0.
TEST(PatternReader, ReadsCoinFiguresInMemberOrder) {
    auto result = readCoinPatterns(R"({"patterns": [
        {"1": {"xCant": 0, "yCant": 0}, "2": {"xCant": -1, "yCant": -1},
         "3": {"xCant": 4, "yCant": -2}, "topY": -2, "minX": -1, "maxX": 4, "cantCoins": 3},
        {"1": {"xCant": 0, "yCant": 0}, "topY": 0, "minX": 0, "maxX": 0, "cantCoins": 1}]})");
    ASSERT_TRUE(result.ok()) << result.errors.front().text();
    ASSERT_EQ(result.document.patterns.size(), 2u);
    const CoinPattern& p = result.document.patterns[0];
    EXPECT_EQ(p.cantCoins, 3);
    EXPECT_EQ(p.topY, -2);
    EXPECT_EQ(p.minX, -1);
    EXPECT_EQ(p.maxX, 4);
    ASSERT_EQ(p.coins.size(), 3u);
    EXPECT_EQ(p.coins[1].xCant, -1);
    EXPECT_EQ(p.coins[1].yCant, -1);
    EXPECT_EQ(p.coins[2].xCant, 4);
    EXPECT_EQ(p.coins[2].yCant, -2);
}

// Picks the reader and validator pair a broken case is run through.
enum class Kind { Barrels, Coins };

// One row of the fault table: a document with something wrong in it, what the report must say, and
// how much of the rest must survive.
struct BrokenCase {
    const char* name;
    Kind kind;
    std::string document;
    // Pieces of the message and not the full text, so a case can fix the place and the cause while
    // leaving the remaining wording free.
    std::vector<std::string> fragments;  // all in one error's text
    size_t patternsKept;                 // sound patterns that still read, over all lists
};

// A sound entry to build from. It is a plain char pointer, so an expression that would add it
// straight to a string literal has to wrap it in std::string first.
const char* kEntry = R"({"rotation": 0, "x": 0, "difY": 1, "barrelType": 1, "movType": 0})";

// Pastes entryOne in unchecked, which lets cases pass something that is no entry at all, such as
// "[]".
std::string pattern(const std::string& entryOne) {
    return "{\"1\": " + entryOne + ", \"cantBarrels\": 1}";
}

// An easy list of a sound pattern followed by `second`.
std::string easyWith(const std::string& second) {
    // The sound pattern comes first, so faults in `second` are reported at index 1, which tells a
    // real index from a default 0. If `second` is dropped, 3 patterns remain: one in easy, one in
    // medium and one in hard.
    return barrelDocument("[" + pattern(kEntry) + ", " + second + "]");
}

// Adds members after the five required ones. The comma is already supplied here, unlike in
// IgnoreCase::member, so `members` must not be empty or start with one.
std::string entryWith(const std::string& members) {
    return pattern(R"({"rotation": 0, "x": 0, "difY": 1, "barrelType": 1, "movType": 0, )" +
                   members + "}");
}

// Puts a sound one-coin figure at index 0 and the given one at index 1, so a fault in the latter
// names "patterns"[1] and leaves 1 pattern kept.
std::string coinDocument(const std::string& figure) {
    return R"({"patterns": [{"1": {"xCant": 0, "yCant": 0}, "topY": 0, "minX": 0, "maxX": 0,
               "cantCoins": 1}, )" +
           figure + "]}";
}

// A figure of two coins, (0, 0) and (2, -2), closed by `tail`.
std::string figure(const std::string& tail) {
    // The extents that agree with these coins are topY -2, minX 0 and maxX 2; a case that wants a
    // single fault changes one of them in `tail`. As in entryWith, the comma before `tail` is
    // already there.
    return R"({"1": {"xCant": 0, "yCant": 0}, "2": {"xCant": 2, "yCant": -2}, )" + tail + "}";
}

std::vector<BrokenCase> brokenCases() {
    // Forty brackets opened and forty closed: well-formed JSON, so the nesting limit of 32 is the
    // reason it must be refused, not a syntax error.
    std::string deep(40, '[');
    deep += std::string(40, ']');
    // The kept counts follow from where the fault lies. Text that does not parse, a root that is
    // no object or too deep nesting keeps 0; a missing, empty or mistyped barrel list keeps the 2
    // patterns of the other lists; a broken second easy pattern keeps 3. The hard list case keeps
    // 4, as 1 + 1 + 2. Counts are tested at their edges: cantBarrels 0 is refused where cantCoins
    // inside an entry may be 0, 2147483647 has to be reported against the members present, and 101
    // has to name the limit of 100 although just two coins are given.
    return {
        {"not json", Kind::Barrels, "{\"easy\": [", {"barrel patterns:", "not valid JSON"}, 0},
        {"trailing text",
         Kind::Barrels,
         barrelDocument("[" + pattern(kEntry) + "]") + " x",
         {"not valid JSON"},
         0},
        {"root is an array", Kind::Barrels, "[]", {"must be a JSON object", "\"easy\""}, 0},
        {"list missing",
         Kind::Barrels,
         "{\"easy\": [" + pattern(kEntry) + "], \"medium\": [" + pattern(kEntry) + "]}",
         {"barrel patterns: \"hard\": the list is missing"},
         2},
        {"list not an array",
         Kind::Barrels,
         "{\"easy\": [" + pattern(kEntry) + "], \"medium\": {}, \"hard\": [" + pattern(kEntry) +
             "]}",
         {"\"medium\": must be an array of barrel patterns, got an object"},
         2},
        {"empty list", Kind::Barrels, barrelDocument("[]"), {"\"easy\": the list is empty"}, 2},
        {"pattern not an object",
         Kind::Barrels,
         easyWith("5"),
         {"\"easy\"[1]: must be an object", "got 5"},
         3},
        {"no cantBarrels",
         Kind::Barrels,
         easyWith("{\"1\": " + std::string(kEntry) + "}"),
         {"\"easy\"[1] member \"cantBarrels\": missing"},
         3},
        {"cantBarrels zero",
         Kind::Barrels,
         easyWith("{\"cantBarrels\": 0}"),
         {"\"easy\"[1] member \"cantBarrels\": is 0, must be at least 1"},
         3},
        {"cantBarrels larger than the entries",
         Kind::Barrels,
         easyWith("{\"1\": " + std::string(kEntry) + ", \"2\": " + kEntry +
                  ", \"cantBarrels\": 3}"),
         {"\"easy\"[1] member \"cantBarrels\": is 3, larger than the members present",
          "\"3\" is missing"},
         3},
        {"cantBarrels huge",
         Kind::Barrels,
         easyWith("{\"1\": " + std::string(kEntry) + ", \"cantBarrels\": 2147483647}"),
         {"\"cantBarrels\": is 2147483647, larger than the members present"},
         3},
        {"entry not an object",
         Kind::Barrels,
         easyWith(pattern("[]")),
         {"\"easy\"[1] member \"1\": must be an object", "got an array"},
         3},
        {"missing difY",
         Kind::Barrels,
         easyWith(pattern(R"({"rotation": 0, "x": 0, "barrelType": 1, "movType": 0})")),
         {"\"easy\"[1] member \"1\"/\"difY\": missing"},
         3},
        {"missing movType",
         Kind::Barrels,
         easyWith(pattern(R"({"rotation": 0, "x": 0, "difY": 1, "barrelType": 1})")),
         {"\"easy\"[1] member \"1\"/\"movType\": missing"},
         3},
        {"code as text",
         Kind::Barrels,
         easyWith(pattern(R"({"rotation": 0, "x": "1", "difY": 1, "barrelType": 1,
                              "movType": 0})")),
         {"member \"1\"/\"x\": must be a number, got a string"},
         3},
        {"fractional code",
         Kind::Barrels,
         easyWith(pattern(R"({"rotation": 0, "x": 0, "difY": 1, "barrelType": 1,
                              "movType": 1.5})")),
         {"\"easy\"[1] member \"1\"/\"movType\": must be a whole number", "got 1.5"},
         3},
        {"code with a zero fraction",
         Kind::Barrels,
         easyWith(pattern(R"({"rotation": 0, "x": 0, "difY": 1, "barrelType": 1.0,
                              "movType": 0})")),
         {"\"1\"/\"barrelType\": must be a whole number", "got 1.0"},
         3},
        {"code with an exponent",
         Kind::Barrels,
         easyWith(pattern(R"({"rotation": 0, "x": 1e0, "difY": 1, "barrelType": 1,
                              "movType": 0})")),
         {"\"1\"/\"x\": must be a whole number", "got 1e0"},
         3},
        {"code beyond 32 bits",
         Kind::Barrels,
         easyWith(pattern(R"({"rotation": 0, "x": 4294967296, "difY": 1, "barrelType": 1,
                              "movType": 0})")),
         {"\"1\"/\"x\": is 4294967296, outside the 32-bit integer range"},
         3},
        {"length beyond float",
         Kind::Barrels,
         easyWith(pattern(R"({"rotation": 0, "x": 0, "difY": 1e39, "barrelType": 1,
                              "movType": 0})")),
         {"\"1\"/\"difY\": is 1e39, outside the single-precision float range"},
         3},
        {"null angle",
         Kind::Barrels,
         easyWith(pattern(R"({"rotation": null, "x": 0, "difY": 1, "barrelType": 1,
                              "movType": 0})")),
         {"\"1\"/\"rotation\": must be a number, got null"},
         3},
        {"ignore as a boolean",
         Kind::Barrels,
         easyWith(entryWith("\"ignore\": true")),
         {"\"easy\"[1] member \"1\"/\"ignore\": must be a number, got a boolean"},
         3},
        {"coins not an object",
         Kind::Barrels,
         easyWith(entryWith("\"coins\": 3")),
         {"\"1\"/\"coins\": must be an object", "got 3"},
         3},
        {"coins without a count",
         Kind::Barrels,
         easyWith(entryWith(R"("coins": {"1": {"difX": 0, "difY": 1}})")),
         {"\"1\"/\"coins\"/\"cantCoins\": missing"},
         3},
        {"negative coin count",
         Kind::Barrels,
         easyWith(entryWith(R"("coins": {"cantCoins": -1})")),
         {"\"1\"/\"coins\"/\"cantCoins\": is -1, must be at least 0"},
         3},
        {"coin count larger than the coins",
         Kind::Barrels,
         easyWith(entryWith(R"("coins": {"1": {"difX": 0, "difY": 1}, "cantCoins": 2})")),
         {"\"1\"/\"coins\"/\"cantCoins\": is 2, larger than the members present",
          "\"2\" is missing"},
         3},
        {"coin without difX",
         Kind::Barrels,
         easyWith(entryWith(R"("coins": {"1": {"difY": 1}, "cantCoins": 1})")),
         {"\"easy\"[1] member \"1\"/\"coins\"/\"1\"/\"difX\": missing"},
         3},
        {"duplicate member",
         Kind::Barrels,
         easyWith(pattern(R"({"rotation": 0, "x": 0, "x": 1, "difY": 1, "barrelType": 1,
                              "movType": 0})")),
         {"\"easy\"[1] member \"1\"/\"x\": given more than once"},
         3},
        {"nested too deeply", Kind::Barrels, deep, {"nested more than 32 levels deep"}, 0},
        {"fault in the hard list",
         Kind::Barrels,
         "{\"easy\": [" + pattern(kEntry) + "], \"medium\": [" + pattern(kEntry) +
             "], \"hard\": [" + pattern(kEntry) + ", " + pattern(kEntry) + ", " +
             pattern(R"({"rotation": 0, "x": 0, "difY": 1, "barrelType": 1})") + "]}",
         {"\"hard\"[2] member \"1\"/\"movType\": missing"},
         4},

        {"coins: not json",
         Kind::Coins,
         "{\"patterns\": [}",
         {"coin patterns:", "not valid JSON"},
         0},
        {"coins: no list",
         Kind::Coins,
         "{\"figures\": []}",
         {"coin patterns: \"patterns\": the list is missing"},
         0},
        {"coins: empty list",
         Kind::Coins,
         "{\"patterns\": []}",
         {"\"patterns\": the list is empty"},
         0},
        {"coins: topY disagrees",
         Kind::Coins,
         coinDocument(figure(R"("topY": -3, "minX": 0, "maxX": 2, "cantCoins": 2)")),
         {"coin patterns: \"patterns\"[1] member \"topY\": is -3",
          "smallest \"yCant\" of the coins is -2"},
         1},
        {"coins: minX disagrees",
         Kind::Coins,
         coinDocument(figure(R"("topY": -2, "minX": -1, "maxX": 2, "cantCoins": 2)")),
         {"\"patterns\"[1] member \"minX\": is -1", "smallest \"xCant\" of the coins is 0"},
         1},
        {"coins: maxX disagrees",
         Kind::Coins,
         coinDocument(figure(R"("topY": -2, "minX": 0, "maxX": 3, "cantCoins": 2)")),
         {"\"patterns\"[1] member \"maxX\": is 3", "largest \"xCant\" of the coins is 2"},
         1},
        {"coins: topY above zero",
         Kind::Coins,
         coinDocument(R"({"1": {"xCant": 0, "yCant": 1}, "topY": 1, "minX": 0, "maxX": 0,
                          "cantCoins": 1})"),
         {"\"patterns\"[1] member \"topY\": is 1, must be 0 or less"},
         1},
        {"coins: maxX missing",
         Kind::Coins,
         coinDocument(figure(R"("topY": -2, "minX": 0, "cantCoins": 2)")),
         {"\"patterns\"[1] member \"maxX\": missing"},
         1},
        {"coins: count zero",
         Kind::Coins,
         coinDocument(R"({"topY": 0, "minX": 0, "maxX": 0, "cantCoins": 0})"),
         {"\"patterns\"[1] member \"cantCoins\": is 0, must be at least 1"},
         1},
        {"coins: count larger than the coins",
         Kind::Coins,
         coinDocument(figure(R"("topY": -2, "minX": 0, "maxX": 2, "cantCoins": 3)")),
         {"\"patterns\"[1] member \"cantCoins\": is 3, larger than the members present"},
         1},
        {"coins: figure larger than a zone",
         Kind::Coins,
         coinDocument(figure(R"("topY": -2, "minX": 0, "maxX": 2, "cantCoins": 101)")),
         {"\"patterns\"[1] member \"cantCoins\": is 101, more than the 100 coins"},
         1},
        {"coins: fractional grid place",
         Kind::Coins,
         coinDocument(
             R"({"1": {"xCant": 0, "yCant": -0.5}, "topY": 0, "minX": 0, "maxX": 0,
                 "cantCoins": 1})"),
         {"\"patterns\"[1] member \"1\"/\"yCant\": must be a whole number", "got -0.5"},
         1},
        {"coins: coin without xCant",
         Kind::Coins,
         coinDocument(R"({"1": {"yCant": 0}, "topY": 0, "minX": 0, "maxX": 0,
                          "cantCoins": 1})"),
         {"\"patterns\"[1] member \"1\"/\"xCant\": missing"},
         1},
    };
}

TEST(PatternReader, BrokenDocumentsReportTheListPatternAndMember) {
    for (const auto& c : brokenCases()) {
        // Lasts for one turn of the loop, so a failure below carries the name of its case.
        SCOPED_TRACE(c.name);
        std::vector<PatternError> errors;
        size_t kept = 0;
        if (c.kind == Kind::Barrels) {
            auto result = readBarrelPatterns(c.document);
            errors = result.errors;
            kept = result.document.easy.size() + result.document.medium.size() +
                   result.document.hard.size();
            // The validator must find as many faults as the reader does in the same text. Just the
            // numbers are compared here; the wording is checked on the reader's errors.
            EXPECT_EQ(validateBarrelPatterns(c.document).size(), errors.size());
        } else {
            auto result = readCoinPatterns(c.document);
            errors = result.errors;
            kept = result.document.patterns.size();
            EXPECT_EQ(validateCoinPatterns(c.document).size(), errors.size());
        }
        // A case without errors ends the whole test here, so later rows do not run; the EXPECT
        // checks further down let the loop go on.
        ASSERT_FALSE(errors.empty());
        bool found = false;
        std::string all;
        for (const auto& e : errors) {
            std::string text = e.text();
            all += text + "\n";
            // Starts afresh for each error, so fragments spread over two messages do not count as
            // a match. Without this a report could name the right member in one line and the right
            // cause in another and still pass.
            bool matches = true;
            for (const auto& f : c.fragments)
                matches = matches && text.find(f) != std::string::npos;
            found = found || matches;
        }
        EXPECT_TRUE(found) << "errors were:\n" << all;
        // A faulty pattern has to be dropped whole while its sound neighbours stay. A reader that
        // gave up at the first fault, or kept a half-read pattern, would miss this number.
        EXPECT_EQ(kept, c.patternsKept) << "errors were:\n" << all;
    }
}

// Goes four levels down, to the coin inside the entry, to show how the member path is built: every
// step is quoted and joined by a slash. The index is 1 because easyWith puts a sound pattern
// first.
TEST(PatternReader, ErrorFieldsNameThePlace) {
    auto errors = validateBarrelPatterns(easyWith(pattern(
        R"({"rotation": 0, "x": 0, "difY": 1, "barrelType": 1, "movType": 0,
            "coins": {"1": {"difX": "left", "difY": 1}, "cantCoins": 1}})")));
    // A fault deep inside must be reported once, with no follow-up error for the coin list, the
    // entry or the pattern around it.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].document, "barrel patterns");
    EXPECT_EQ(errors[0].list, "easy");
    EXPECT_EQ(errors[0].index, 1);
    EXPECT_EQ(errors[0].member, R"("1"/"coins"/"1"/"difX")");
    EXPECT_EQ(errors[0].text(),
              R"(barrel patterns: "easy"[1] member "1"/"coins"/"1"/"difX": must be a number, )"
              "got a string");
}

// Guards the cap on the error list. The 150 empty entries give at least 150 faults, since each
// lacks its rotation, yet the result holds 100 of them plus one closing line.
TEST(PatternReader, AManyFaultedDocumentListsTheFirstHundred) {
    std::string entries;
    // The comma after every entry is fine because the count is appended last.
    for (int k = 1; k <= 150; ++k) entries += "\"" + std::to_string(k) + "\": {}, ";
    auto errors = validateBarrelPatterns(barrelDocument("[{" + entries + "\"cantBarrels\": 150}]"));
    ASSERT_EQ(errors.size(), 101u);
    // The closing line names no list, index or member, so code that reads those fields has to
    // expect an error without a place.
    EXPECT_EQ(errors.back().text(), "barrel patterns: further faults not listed");
    // Faults are kept from the start of the document onwards, so the cap cuts off the later ones.
    EXPECT_EQ(errors.front().text(),
              R"(barrel patterns: "easy"[0] member "1"/"rotation": missing)");
}

// Covers both outcomes: an empty error list returns true and writes nothing, any fault returns
// false and writes its line.
TEST(PatternReader, ReportingLogsOneErrorLinePerFault) {
    engine::LogCapture capture;
    EXPECT_TRUE(reportPatternErrors({}));
    EXPECT_TRUE(capture.lines().empty());

    // Two of the three extents disagree with the coins: topY is -3 against -2 and minX is 1
    // against 0, while maxX 2 is right. Both faults must come from one reading, so checking does
    // not stop at the first wrong extent.
    auto errors = validateCoinPatterns(
        coinDocument(figure(R"("topY": -3, "minX": 1, "maxX": 2, "cantCoins": 2)")));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_FALSE(reportPatternErrors(errors));
    // An ASSERT, because the lines are indexed next.
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_EQ(capture.lines()[0].level, engine::LogLevel::Error);
    // The logged text is the error's own text behind a fixed prefix, in the order of the list.
    EXPECT_EQ(capture.lines()[0].text, "level patterns: " + errors[0].text());
    EXPECT_TRUE(capture.contains("\"patterns\"[1] member \"minX\": is 1"));
}

TEST(PatternReader, ShippedDocumentsReadCleanlyAndAreCheckedOnce) {
    // Bound by reference on purpose: a copy would have an address of its own and the identity
    // check below would fail.
    const auto& barrels = shippedBarrelPatterns();
    const auto& coins = shippedCoinPatterns();
    // Adds a failure per error, so a broken shipped document lists its faults at once instead of
    // just a wrong count.
    for (const auto& e : barrels.errors) ADD_FAILURE() << e.text();
    for (const auto& e : coins.errors) ADD_FAILURE() << e.text();
    EXPECT_EQ(&barrels, &shippedBarrelPatterns()) << "read once and kept";
    // These sizes are tied to the built-in texts, so adding or removing a shipped pattern means
    // changing the number here.
    EXPECT_EQ(barrels.document.easy.size(), 3u);
    EXPECT_EQ(barrels.document.medium.size(), 3u);
    EXPECT_EQ(barrels.document.hard.size(), 3u);
    EXPECT_EQ(coins.document.patterns.size(), 20u);

    // Created after both documents have been read above, so it covers the two validation calls and
    // nothing logged before them.
    engine::LogCapture capture;
    EXPECT_TRUE(validateShippedPatterns());
    // The second call must give the same answer and stay as silent as the first.
    EXPECT_TRUE(validateShippedPatterns());
    EXPECT_TRUE(capture.lines().empty()) << capture.joined();
}

TEST(PatternReader, ListsAreReachedByDifficulty) {
    // Keeping a reference to a part of the returned result works because the function hands out
    // one kept object, as the address check in the previous test shows.
    const auto& doc = shippedBarrelPatterns().document;
    // Addresses are compared, so list() must return the member itself; equal contents would not be
    // enough.
    EXPECT_EQ(&doc.list(Difficulty::Easy), &doc.easy);
    EXPECT_EQ(&doc.list(Difficulty::Medium), &doc.medium);
    EXPECT_EQ(&doc.list(Difficulty::Hard), &doc.hard);
    // Compares characters, since a plain EXPECT_EQ on C strings would compare pointers. The names
    // are the same as the member keys of the combined document.
    EXPECT_STREQ(listName(Difficulty::Easy), "easy");
    EXPECT_STREQ(listName(Difficulty::Medium), "medium");
    EXPECT_STREQ(listName(Difficulty::Hard), "hard");
}

}  // namespace
