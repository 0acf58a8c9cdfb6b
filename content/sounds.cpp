#include "content/sounds.h"

namespace content {

namespace {
using engine::SynthClip;
using engine::SynthPartial;
using engine::SynthTone;

// A warm tone: the fundamental with a little of its octave and twelfth.
const std::vector<SynthPartial> kBell{{1, 1}, {2, 0.3}, {3, 0.12}};
// A square wave from its first three odd harmonics: bright without harsh aliasing.
const std::vector<SynthPartial> kSoftSquare{{1, 1}, {3, 1.0 / 3}, {5, 1.0 / 5}};

// A rising arpeggio, C5 E5 G5 C6, the last note ringing longer.
SynthClip win() {
    const double notes[] = {523.25, 659.25, 783.99, 1046.50};
    const double gap = 0.085, ring = 0.45;
    std::vector<SynthTone> tones;
    for (int k = 0; k < 4; ++k)
        tones.push_back({.start = k * gap,
                         .gain = 0.5,
                         .partials = kBell,
                         .hz = notes[k],
                         .attack = 0.004,
                         .decay = k == 3 ? 0.16 : 0.07});
    return {.name = "win", .seconds = gap * 3 + ring, .peak = 0.55, .tones = tones};
}

// Slides down about an octave and a half with a slow, sad vibrato.
SynthClip lose() {
    return {.name = "lose",
            .seconds = 0.75,
            .peak = 0.5,
            .fadeOut = 0.3,
            .tones = {{.partials = kBell,
                       .hz = 440,
                       .octavesPerSecond = -2,
                       .vibratoDepth = 0.015,
                       .vibratoHz = 6,
                       .attack = 0.012,
                       .decay = 10}}};
}

// Two bright notes, B5 then E6.
SynthClip coin() {
    const double first = 0.055;
    return {.name = "coin",
            .seconds = 0.26,
            .peak = 0.45,
            .tones = {{.end = first,
                       .gain = 0.6,
                       .partials = kSoftSquare,
                       .hz = 987.77,
                       .attack = 0.002,
                       .decay = 1},
                      {.start = first,
                       .gain = 0.6,
                       .partials = kSoftSquare,
                       .hz = 1318.51,
                       .attack = 0.001,
                       .decay = 0.07}}};
}

// A puff of noise through a closing filter over a deep, falling thump.
SynthClip barrelShot() {
    return {.name = "barrel_shot",
            .seconds = 0.34,
            .peak = 0.7,
            .tones = {{.gain = 1.6,
                       .noise = true,
                       .hz = 3000,
                       .glideTo = 200,
                       .glideTime = 0.04,
                       .attack = 0.002,
                       .decay = 0.06},
                      {.gain = 0.9,
                       .hz = 140,
                       .glideTo = 45,
                       .glideTime = 0.05,
                       .attack = 0.003,
                       .decay = 0.09}}};
}

// Springs up in pitch, then wobbles as the spring settles.
SynthClip bounce() {
    return {.name = "bounce",
            .seconds = 0.36,
            .peak = 0.5,
            .tones = {{.partials = {{1, 1}, {2, 0.2}},
                       .hz = 180,
                       .glideTo = 420,
                       .glideTime = 0.03,
                       .vibratoDepth = 0.07,
                       .vibratoHz = 14,
                       .vibratoDecay = 0.15,
                       .attack = 0.006,
                       .decay = 0.11}}};
}
}  // namespace

const std::vector<SynthClip>& soundClips() {
    static const std::vector<SynthClip> clips{win(), lose(), coin(), barrelShot(), bounce()};
    return clips;
}

void installSounds(engine::Engine& engine) {
    engine.provide(std::make_unique<engine::SoundBank>(engine::SoundBank{soundClips()}));
}

}  // namespace content
