#pragma once
// Seedable uniform random numbers. One generator for the process, so that one seed on the
// command line makes a whole run reproducible.
#include <cstdint>

namespace engine::random {

void seed(uint64_t seed);
uint64_t currentSeed();

// Uniform integer in [min, max); a max at or below min gives min.
int32_t range(int32_t min, int32_t max);
// Uniform float between the bounds, both inclusive; bounds in either order.
float range(float min, float max);
// Uniform float in [0, 1].
float value();

}  // namespace engine::random
