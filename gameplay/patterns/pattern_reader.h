#pragma once
// Typed readers and validation for the level pattern documents (pattern_documents.h).
//
// Reading rule: every value is taken as the text of a plain JSON number and parsed from that
// text: 32-bit integers for codes and counts, single-precision floats for lengths and angles.
// Strings, booleans, null, objects and arrays are never numbers; an integer member must be
// written as a whole number (no fraction, no exponent) within the 32-bit range.
//
// A reader never throws and never stops at the first fault: it returns the patterns that read
// cleanly and one PatternError per fault. A pattern with any fault is left out of the result,
// so callers only ever see complete patterns (a list can end up empty; check before drawing).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LevelPatterns {

enum class Difficulty { Easy, Medium, Hard };

// "easy", "medium" or "hard": the member of the combined document holding that list.
const char* listName(Difficulty difficulty);

// A coin placed around a barrel: offset in world units from the barrel's centre.
struct BarrelCoin {
    float difX = 0.0f;
    float difY = 0.0f;
};

// The "coins" member of a barrel entry; coins[j - 1] is member "j".
struct BarrelEntryCoins {
    int32_t cantCoins = 0;
    std::vector<BarrelCoin> coins;
};

// One numbered member of a barrel pattern. Codes are kept as written, also values the game
// treats as a default ("x" other than -1, 0, 1, 2 is the centre; unknown "movType" is still).
struct BarrelEntry {
    float rotation = 0.0f;   // degrees about z, counter-clockwise, 0 upright
    int32_t x = 0;           // -1 left edge, 0 centre, 1 right edge, 2 random between the edges
    float difY = 0.0f;       // world units above the previous entry (or the pattern's start)
    int32_t barrelType = 1;  // 1 normal, 2 automatic
    int32_t movType = 0;     // motion type 0 to 6
    std::optional<int32_t> ignore;          // empty when the entry has no "ignore" member
    std::optional<BarrelEntryCoins> coins;  // empty when the entry has no "coins" member

    // Only "ignore" 1 skips an entry; 0, any other value or no member at all means it is used.
    bool skipped() const { return ignore.has_value() && *ignore == 1; }
};

// entries[k - 1] is member "k"; exactly "cantBarrels" entries, members beyond it unread.
struct BarrelPattern {
    int32_t cantBarrels = 0;
    std::vector<BarrelEntry> entries;
};

struct BarrelPatternDocument {
    std::vector<BarrelPattern> easy;
    std::vector<BarrelPattern> medium;
    std::vector<BarrelPattern> hard;

    const std::vector<BarrelPattern>& list(Difficulty difficulty) const;
};

// A coin of a figure, on a grid whose step is one coin width; y counts downwards.
struct CoinCell {
    int32_t xCant = 0;
    int32_t yCant = 0;
};

// coins[c - 1] is member "c". topY, minX and maxX agree with the coins (validated).
struct CoinPattern {
    std::vector<CoinCell> coins;
    int32_t topY = 0;
    int32_t minX = 0;
    int32_t maxX = 0;
    int32_t cantCoins = 0;
};

struct CoinPatternDocument {
    std::vector<CoinPattern> patterns;
};

// One fault of a document. text() reads, for example:
//   barrel patterns: "medium"[1] member "3"/"coins"/"2"/"difX": missing
// `index` is the pattern's place in its list, counted from 0; -1 when the fault is in the
// document or the list itself. `member` is the path inside the pattern (or the document).
struct PatternError {
    std::string document;  // "barrel patterns" or "coin patterns"
    std::string list;      // "easy", "medium", "hard", "patterns"; empty for the whole document
    int32_t index = -1;
    std::string member;
    std::string problem;

    std::string text() const;
};

template <class Document>
struct ReadResult {
    Document document;
    std::vector<PatternError> errors;

    bool ok() const { return errors.empty(); }
};

// Reads the combined barrel document ({"easy": [...], "medium": [...], "hard": [...]}).
ReadResult<BarrelPatternDocument> readBarrelPatterns(std::string_view combinedDocument);
// Reads the coin pattern document ({"patterns": [...]}).
ReadResult<CoinPatternDocument> readCoinPatterns(std::string_view document);

// The faults of a document, as the readers find them; empty when it is sound.
std::vector<PatternError> validateBarrelPatterns(std::string_view combinedDocument);
std::vector<PatternError> validateCoinPatterns(std::string_view document);

// The documents built into the game, read on first use and kept for the whole process (they
// never change). Safe to call from any behaviour's awake or start; the references stay valid.
const ReadResult<BarrelPatternDocument>& shippedBarrelPatterns();
const ReadResult<CoinPatternDocument>& shippedCoinPatterns();

// The run-start check, for the generators' awake: reads both shipped documents (once per
// process) and logs each fault as an error line the first time it is called. Returns true
// when both documents are sound; later calls only return the same answer.
bool validateShippedPatterns();

// Logs each error as one line ("level patterns: " + text()); returns true when there were none.
bool reportPatternErrors(const std::vector<PatternError>& errors);

// The reading rule for one value's text. Empty when the text is not a number of that kind.
std::optional<int32_t> readInteger(std::string_view text);
std::optional<float> readFloat(std::string_view text);

}  // namespace LevelPatterns
