// The built-in pattern texts: how the combined barrel document is made, and the member
// order the shipped JSON keeps (numbered members first, the count last).
#include "gameplay/patterns/pattern_documents.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using ordered = nlohmann::ordered_json;

// Compares the text byte for byte, so the space after each joining comma counts too; reordering a
// list or changing the spacing in the combined document fails here even though the JSON would mean
// the same.
TEST(PatternDocuments, CombinedBarrelDocumentJoinsTheThreeListsWithNothingInBetween) {
    std::string expected = "{\"easy\":" + std::string(BarrelPatternsEasy::pattern) +
                           ", \"medium\":" + std::string(BarrelPatternsMedium::pattern) +
                           ", \"hard\":" + std::string(BarrelPatternsHard::pattern) + "}";
    EXPECT_EQ(BarrelPatterns::pattern, expected);
}

TEST(PatternDocuments, EachTextIsOneJsonValueOfTheDocumentedShape) {
    for (auto text : {BarrelPatternsEasy::pattern, BarrelPatternsMedium::pattern,
                      BarrelPatternsHard::pattern}) {
        // An ASSERT, because parse throws on malformed text; it also rules out an empty text, on
        // which the back() call below would be undefined.
        ASSERT_TRUE(nlohmann::json::accept(text.begin(), text.end()));
        EXPECT_TRUE(nlohmann::json::parse(text.begin(), text.end()).is_array());
        EXPECT_NE(text.back(), '\n') << "the embedded text keeps no trailing line break";
    }
    // Parsed as ordered_json, which keeps members in the order written. Plain nlohmann::json sorts
    // keys and would give easy, hard, medium whatever the text says.
    auto combined = ordered::parse(BarrelPatterns::pattern.begin(), BarrelPatterns::pattern.end());
    std::vector<std::string> members;
    for (auto& [key, value] : combined.items()) members.push_back(key);
    EXPECT_EQ(members, (std::vector<std::string>{"easy", "medium", "hard"}));

    auto coins = nlohmann::json::parse(CoinsPattern::pattern.begin(), CoinsPattern::pattern.end());
    ASSERT_TRUE(coins.is_object());
    // One member at the root, so nothing may stand beside "patterns".
    EXPECT_EQ(coins.size(), 1u);
    EXPECT_TRUE(coins.at("patterns").is_array());
}

// Takes the ordered type on purpose: the order checks below mean something only if the parse kept
// the members as written.
std::vector<std::string> keysOf(const ordered& object) {
    std::vector<std::string> keys;
    for (auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// Builds the expected key list: numbered(2, {"cantBarrels"}) gives "1", "2", "cantBarrels". A
// count of 0 leaves just the tail, which is what an empty coin list should hold.
std::vector<std::string> numbered(int count, std::vector<std::string> tail) {
    std::vector<std::string> keys;
    for (int k = 1; k <= count; ++k) keys.push_back(std::to_string(k));
    keys.insert(keys.end(), tail.begin(), tail.end());
    return keys;
}

TEST(PatternDocuments, ShippedBarrelMembersFollowTheDocumentedOrder) {
    auto doc = ordered::parse(BarrelPatterns::pattern.begin(), BarrelPatterns::pattern.end());
    for (const char* list : {"easy", "medium", "hard"}) {
        int index = 0;
        for (const auto& pattern : doc.at(list)) {
            // The post-increment labels the first pattern [0], matching the zero-based index in
            // the array.
            SCOPED_TRACE(std::string(list) + "[" + std::to_string(index++) + "]");
            int entries = pattern.at("cantBarrels").get<int>();
            // The expected keys come from the pattern's own count, so a gap in the numbering, a
            // surplus member or a wrong count all show up as a mismatch.
            EXPECT_EQ(keysOf(pattern), numbered(entries, {"cantBarrels"}));
            for (int k = 1; k <= entries; ++k) {
                const auto& entry = pattern.at(std::to_string(k));
                std::vector<std::string> expected{"rotation", "x", "difY", "barrelType", "movType"};
                // The two optional members add themselves in this fixed order, so an entry with
                // both must put "ignore" before "coins".
                if (entry.contains("ignore")) expected.push_back("ignore");
                if (entry.contains("coins")) expected.push_back("coins");
                EXPECT_EQ(keysOf(entry), expected) << "entry " << k;
                if (!entry.contains("coins")) continue;
                const auto& coins = entry.at("coins");
                int cant = coins.at("cantCoins").get<int>();
                EXPECT_EQ(keysOf(coins), numbered(cant, {"cantCoins"})) << "entry " << k;
                for (int j = 1; j <= cant; ++j)
                    EXPECT_EQ(keysOf(coins.at(std::to_string(j))),
                              (std::vector<std::string>{"difX", "difY"}));
            }
        }
    }
}

TEST(PatternDocuments, ShippedCoinMembersFollowTheDocumentedOrder) {
    auto doc = ordered::parse(CoinsPattern::pattern.begin(), CoinsPattern::pattern.end());
    int index = 0;
    for (const auto& pattern : doc.at("patterns")) {
        SCOPED_TRACE("patterns[" + std::to_string(index++) + "]");
        int cant = pattern.at("cantCoins").get<int>();
        // Coin figures carry their three extents between the numbered coins and the count, so for
        // two coins the keys are "1", "2", "topY", "minX", "maxX", "cantCoins".
        EXPECT_EQ(keysOf(pattern), numbered(cant, {"topY", "minX", "maxX", "cantCoins"}));
        for (int c = 1; c <= cant; ++c)
            EXPECT_EQ(keysOf(pattern.at(std::to_string(c))),
                      (std::vector<std::string>{"xCant", "yCant"}));
    }
}

}  // namespace
