#pragma once
// Sound effects made by code from a description instead of shipped as files. A clip is a few
// tones; each is a waveform (harmonics of its pitch, or filtered noise) whose pitch may glide,
// fall and wobble, under an attack-and-decay envelope. Pure computation: the same description
// and rate always give the same samples.
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct SynthPartial {
    double multiple = 1;  // of the tone's pitch
    double amplitude = 1;
};

struct SynthTone {
    double start = 0;  // seconds from the clip's start
    double end = 1e9;  // seconds from the clip's start where it stops (cut, not faded)
    double gain = 1;
    std::vector<SynthPartial> partials{{1, 1}};
    // White noise through a one-pole low-pass whose cutoff follows the pitch, instead of the
    // partials. A fixed seed keeps the clip the same every run.
    bool noise = false;
    uint32_t noiseSeed = 0x12345678u;
    // Pitch t seconds into the tone, in Hz: from `hz` it glides towards `glideTo` with time
    // constant `glideTime` (0: no glide), changes by `octavesPerSecond`, and wobbles by the
    // share `vibratoDepth` at `vibratoHz`, the wobble dying with time constant `vibratoDecay`
    // (0: it does not die).
    double hz = 440;
    double glideTo = 0, glideTime = 0;
    double octavesPerSecond = 0;
    double vibratoDepth = 0, vibratoHz = 0, vibratoDecay = 0;
    // Rises linearly over `attack` seconds, then decays with time constant `decay`.
    double attack = 0.005, decay = 0.1;
};

struct SynthClip {
    std::string name;
    double seconds = 0;
    double peak = 0.5;   // the loudest sample, as a share of full range
    double fadeOut = 0;  // seconds at the end that fade linearly to silence
    std::vector<SynthTone> tones;
};

// Mono 16-bit samples of `clip` at `sampleRate` Hz, scaled to its peak, both ends ramped to
// silence so that it starts and stops without a click. Empty below 8000 Hz.
std::vector<int16_t> synthesize(const SynthClip& clip, int sampleRate);

// The clips an audio backend makes when it opens: an Engine service the game provides.
struct SoundBank {
    std::vector<SynthClip> clips;
};

}  // namespace engine
