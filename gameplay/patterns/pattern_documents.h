#pragma once
// The level pattern documents built into the game, as JSON text. Each holder's `pattern` is
// a constant: it is valid for the whole process (also during static initialisation) and is
// never written. Read them through LevelPatterns (pattern_reader.h) rather than parsing again.
#include <string_view>

// The easy barrel list: a JSON array of barrel patterns.
struct BarrelPatternsEasy {
    static const std::string_view pattern;
};

// The medium barrel list: a JSON array of barrel patterns.
struct BarrelPatternsMedium {
    static const std::string_view pattern;
};

// The hard barrel list: a JSON array of barrel patterns.
struct BarrelPatternsHard {
    static const std::string_view pattern;
};

// The three barrel lists as one JSON object: {"easy":<easy>, "medium":<medium>, "hard":<hard>}.
struct BarrelPatterns {
    static const std::string_view pattern;
};

// The coin figures: a JSON object whose member "patterns" is an array of coin patterns.
struct CoinsPattern {
    static const std::string_view pattern;
};
