/*
 * Builds the file image in memory: a 44-byte header, then the samples, low byte first on any host.
 * Both lambdas advance one cursor, so calls must follow file order.
 */
#include "platform/sdl/wav_file.h"

#include <cstddef>

namespace engine::sdl {

std::vector<uint8_t> wavFile(const std::vector<int16_t>& samples, int rate) {
    const uint32_t data = uint32_t(samples.size() * 2);
    std::vector<uint8_t> f(44 + data);
    size_t at = 0;
    auto put = [&](uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) f[at++] = uint8_t(v >> (8 * k));
    };
    auto tag = [&](const char* t) {
        for (int k = 0; k < 4; ++k) f[at++] = uint8_t(t[k]);
    };
    tag("RIFF");
    // Total size less the 8 bytes of tag and size field: 100 samples give 200 + 36 = 236.
    put(36 + data, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);  // PCM
    put(1, 2);  // mono
    put(uint32_t(rate), 4);
    put(uint32_t(rate) * 2, 4);  // bytes per second
    put(2, 2);                   // bytes per frame
    put(16, 2);
    tag("data");
    put(data, 4);
    for (int16_t s : samples) put(uint16_t(s), 2);
    return f;
}

}  // namespace engine::sdl
