// Reads arbitrary bytes as both level pattern documents. Properties: no crash or sanitizer
// report; a read and a validation of the same text find the same faults; every fault names
// its document and problem.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gameplay/patterns/pattern_reader.h"

namespace {
template <class Result, class Errors>
void check(const Result& read, const Errors& validated) {
    if (read.errors.size() != validated.size()) __builtin_trap();
    for (size_t i = 0; i < validated.size(); ++i)
        if (read.errors[i].text() != validated[i].text() || validated[i].problem.empty() ||
            validated[i].document.empty())
            __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    check(LevelPatterns::readBarrelPatterns(text), LevelPatterns::validateBarrelPatterns(text));
    check(LevelPatterns::readCoinPatterns(text), LevelPatterns::validateCoinPatterns(text));
    return 0;
}
