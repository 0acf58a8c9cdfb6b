#pragma once
// A RIFF/WAVE file image of mono 16-bit samples: what SDL_mixer loads a synthesised clip from.
#include <cstdint>
#include <vector>

namespace engine::sdl {

std::vector<uint8_t> wavFile(const std::vector<int16_t>& samples, int sampleRate);

}  // namespace engine::sdl
