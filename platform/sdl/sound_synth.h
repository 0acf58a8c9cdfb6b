#pragma once
// The game's sound effects, made by code at start instead of shipped as files: short, soft
// and free of clicks (each starts and ends at silence). Pure computation, no SDL.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace engine::sdl {

// The clips the game scene plays.
inline constexpr std::array<std::string_view, 5> kSynthesizedClips = {"win", "lose", "coin",
                                                                      "barrel_shot", "bounce"};

// Mono 16-bit samples of clip `name` at `sampleRate` Hz; empty for a name not in the list.
// The same name and rate always give the same samples.
std::vector<int16_t> synthesizeClip(std::string_view name, int sampleRate);

// A RIFF/WAVE file image of mono 16-bit samples (what SDL_mixer loads from memory).
std::vector<uint8_t> wavFile(const std::vector<int16_t>& samples, int sampleRate);

}  // namespace engine::sdl
