// The synthesiser on small descriptions: where tones sound, which way their pitch goes, the
// level and the silent ends, and the same samples every time.
#include "platform/sound_synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace engine;

namespace {

// Measures the samples synthesize() returns instead of comparing them with stored ones. One helper
// gives the loudest level within a stretch of time, the other the sign changes per second, which
// stand for pitch. Both turn seconds into sample positions with the rate the measured clips are
// made at.
constexpr int kRate = 22050;

double peakOf(const std::vector<int16_t>& s, double from, double to) {
    int m = 0;
    for (size_t i = size_t(from * kRate); i < std::min(s.size(), size_t(to * kRate)); ++i)
        m = std::max(m, std::abs(int(s[i])));
    return m / 32767.0;
}

// A zero counts as positive. The stretch has to begin inside the clip, because its length is the
// divisor.
double crossings(const std::vector<int16_t>& s, double from, double to) {
    size_t a = size_t(from * kRate), b = std::min(s.size(), size_t(to * kRate));
    int n = 0;
    for (size_t i = a + 1; i < b; ++i)
        if ((s[i - 1] < 0) != (s[i] < 0)) ++n;
    return n / (double(b - a) / kRate);
}

TEST(SoundSynth, ToneSoundsOnlyBetweenItsStartAndEndAtTheClipsPeak) {
    SynthClip c{.name = "x",
                .seconds = 0.5,
                .peak = 0.6,
                .tones = {{.start = 0.1, .end = 0.3, .hz = 500, .attack = 0.001, .decay = 10}}};
    auto s = synthesize(c, kRate);
    ASSERT_EQ(s.size(), size_t(0.5 * kRate));
    EXPECT_EQ(peakOf(s, 0, 0.1), 0);
    EXPECT_EQ(peakOf(s, 0.3, 0.5), 0);
    EXPECT_NEAR(peakOf(s, 0.1, 0.3), 0.6, 0.001);
    // 500 Hz over these 0.16 s gives about 160 sign changes, or 1000 a second; the margin of 30
    // allows for about five of them.
    EXPECT_NEAR(crossings(s, 0.12, 0.28), 1000, 30);  // two sign changes per period
    EXPECT_EQ(s, synthesize(c, kRate));
    EXPECT_EQ(s.front(), 0);
    EXPECT_EQ(s.back(), 0);
}

TEST(SoundSynth, PitchFollowsGlideFallAndNoiseIsRepeatable) {
    struct Case {
        const char* what;
        SynthTone tone;
        double low, high;  // the pitch late in the clip over the pitch at its start
    } cases[] = {
        {"glide up", {.hz = 200, .glideTo = 800, .glideTime = 0.05, .decay = 10}, 1.8, 4.1},
        {"glide down", {.hz = 800, .glideTo = 200, .glideTime = 0.05, .decay = 10}, 0.24, 0.55},
        {"octave fall", {.hz = 800, .octavesPerSecond = -2, .decay = 10}, 0.45, 0.55},
        {"steady", {.hz = 800, .decay = 10}, 0.95, 1.05},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = synthesize({.name = c.what, .seconds = 0.6, .tones = {c.tone}}, kRate);
        // For the fall of two octaves a second, the middles of the two stretches lie about 0.5 s
        // apart: one octave, ratio 0.5. The glides have wider bounds because the first stretch
        // falls inside their 0.05 s, when the pitch is already moving.
        double ratio = crossings(s, 0.45, 0.58) / crossings(s, 0.005, 0.03);
        EXPECT_GT(ratio, c.low);
        EXPECT_LT(ratio, c.high);
    }
    SynthClip noise{.name = "n", .seconds = 0.2, .tones = {{.noise = true, .hz = 3000}}};
    auto a = synthesize(noise, kRate);
    EXPECT_EQ(a, synthesize(noise, kRate));
    noise.tones[0].noiseSeed = 99;
    EXPECT_NE(a, synthesize(noise, kRate));
    EXPECT_NEAR(peakOf(a, 0, 0.2), noise.peak, 0.001);
}

TEST(SoundSynth, NothingBelowAUsableRateOrWithoutALength) {
    // A tone with default values, so an empty result comes from the rate or the length and not
    // from a lack of tones.
    SynthClip c{.name = "x", .seconds = 0.2, .tones = {{}}};
    EXPECT_TRUE(synthesize(c, 4000).empty());
    c.seconds = 0;
    EXPECT_TRUE(synthesize(c, kRate).empty());
}

}  // namespace
