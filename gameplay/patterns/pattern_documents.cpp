/*
 * Holds the level pattern texts as compile-time constants. The three barrel lists are offered
 * singly and also joined into one JSON object, whose characters live in combinedBarrelPatterns;
 * the public views only point into such arrays. constinit makes the build fail if a view ever came
 * to need start-up code.
 */
#include "gameplay/patterns/pattern_documents.h"

#include <array>
#include <cstddef>

#include "barrel_patterns_easy_json.h"
#include "barrel_patterns_hard_json.h"
#include "barrel_patterns_medium_json.h"
#include "coins_pattern_json.h"

namespace {

// Joins string literals at compile time, so the combined document needs no start-up work
// and cannot be read before it exists.
template <std::size_t... N>
constexpr auto joinTexts(const char (&... parts)[N]) {
    // Each N counts a literal's terminating zero, which is left out; one zero is added at the end.
    // For "ab" and "c" that makes 2 + 1 + 1 = 4 chars.
    std::array<char, ((N - 1) + ...) + 1> out{};
    std::size_t at = 0;
    auto append = [&](const char* text, std::size_t size) {
        for (std::size_t i = 0; i + 1 < size; ++i) out[at++] = text[i];
    };
    (append(parts, N), ...);
    return out;
}

constexpr auto combinedBarrelPatterns =
    joinTexts("{\"easy\":", barrel_patterns_easy_json, ", \"medium\":", barrel_patterns_medium_json,
              ", \"hard\":", barrel_patterns_hard_json, "}");

constexpr std::string_view textOf(const auto& literal) {
    return std::string_view(literal, sizeof(literal) - 1);
}

}  // namespace

constinit const std::string_view BarrelPatternsEasy::pattern = textOf(barrel_patterns_easy_json);
constinit const std::string_view BarrelPatternsMedium::pattern =
    textOf(barrel_patterns_medium_json);
constinit const std::string_view BarrelPatternsHard::pattern = textOf(barrel_patterns_hard_json);
constinit const std::string_view BarrelPatterns::pattern(combinedBarrelPatterns.data(),
                                                         combinedBarrelPatterns.size() - 1);
constinit const std::string_view CoinsPattern::pattern = textOf(coins_pattern_json);
