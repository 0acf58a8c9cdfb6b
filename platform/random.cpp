#include "platform/random.h"

#include <random>

namespace engine::random {
namespace {
struct State {
    uint64_t seed = 1;
    std::mt19937_64 gen{1};
};
State& state() {
    static State s;
    return s;
}
}  // namespace

void seed(uint64_t s) {
    state().seed = s;
    state().gen.seed(s);
}

uint64_t currentSeed() {
    return state().seed;
}

int32_t range(int32_t min, int32_t max) {
    if (max <= min) return min;
    // Own mapping instead of std::uniform_int_distribution: its output differs between
    // standard libraries, and a seed must give the same run everywhere.
    uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min);
    uint64_t r = state().gen() % span;
    return static_cast<int32_t>(min + static_cast<int64_t>(r));
}

float value() {
    // 24 random bits over 2^24 - 1 reach both 0 and 1 exactly.
    uint64_t bits = state().gen() >> 40;
    return static_cast<float>(bits) / static_cast<float>((1u << 24) - 1);
}

float range(float min, float max) {
    float t = value();
    return min + (max - min) * t;
}

}  // namespace engine::random
