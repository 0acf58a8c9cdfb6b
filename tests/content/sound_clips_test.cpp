// The game's sound effects as the synthesiser makes them: short, clean, each with its own
// character, and one for every clip the game scene's audio sources play.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "content/sounds.h"
#include "platform/sound_synth.h"

namespace {

constexpr int kRate = 44100;
using Samples = std::vector<int16_t>;

double seconds(const Samples& s) {
    return double(s.size()) / kRate;
}

double peak(const Samples& s, size_t from = 0) {
    int m = 0;
    for (size_t i = from; i < s.size(); ++i) m = std::max(m, std::abs(int(s[i])));
    return m / 32767.0;
}

double energy(const Samples& s, double from, double to) {
    double e = 0;
    for (size_t i = size_t(from * kRate); i < std::min(s.size(), size_t(to * kRate)); ++i)
        e += double(s[i]) * s[i];
    return e;
}

// Sign changes per second over [from, to) seconds: a rough pitch for a clean tone.
double crossings(const Samples& s, double from, double to) {
    size_t a = size_t(from * kRate), b = std::min(s.size(), size_t(to * kRate));
    int n = 0;
    for (size_t i = a + 1; i < b; ++i)
        if ((s[i - 1] < 0) != (s[i] < 0)) ++n;
    return n / (double(b - a) / kRate);
}

std::map<std::string, Samples> made() {
    std::map<std::string, Samples> out;
    for (auto& clip : content::soundClips()) out[clip.name] = engine::synthesize(clip, kRate);
    return out;
}

TEST(SoundClips, AreTheGameScenesClipsShortCleanAndAtAComfortableLevel) {
    auto clips = made();
    std::vector<std::string> names;
    for (auto& [name, s] : clips) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"barrel_shot", "bounce", "coin", "lose", "win"}));
    for (auto& [name, s] : clips) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(s.empty());
        EXPECT_GT(seconds(s), 0.1);
        EXPECT_LT(seconds(s), 1.0);
        EXPECT_GT(peak(s), 0.3);
        EXPECT_LT(peak(s), 0.75);  // headroom: several sounds may play at once
        // Silence at both ends: no click when the sound starts or stops.
        EXPECT_EQ(s.front(), 0);
        EXPECT_LT(peak(s, s.size() - 20), 0.01);
        double mean = 0;
        for (int16_t v : s) mean += v;
        EXPECT_LT(std::fabs(mean / double(s.size()) / 32767), 0.02);  // no DC offset
    }
}

TEST(SoundClips, EachSoundsLikeWhatItStandsFor) {
    auto clips = made();
    auto &win = clips["win"], &lose = clips["lose"], &coin = clips["coin"];
    auto &shot = clips["barrel_shot"], &bounce = clips["bounce"];
    // The win arpeggio climbs: its last note is pitched well above its first.
    EXPECT_GT(crossings(win, 0.30, 0.45), 1.6 * crossings(win, 0.01, 0.07));
    // The lose tone falls.
    EXPECT_LT(crossings(lose, 0.40, 0.55), 0.7 * crossings(lose, 0.02, 0.15));
    // The coin's second note is above its first, and both are bright (high).
    EXPECT_GT(crossings(coin, 0.07, 0.15), crossings(coin, 0.005, 0.05));
    EXPECT_GT(crossings(coin, 0.005, 0.05), 1500);
    // The shot is a thump: its energy is in the first tenth of a second.
    EXPECT_GT(energy(shot, 0, 0.1), 0.8 * energy(shot, 0, seconds(shot)));
    // The boing springs up in pitch at its start, and is softer and lower than the coin.
    EXPECT_GT(crossings(bounce, 0.08, 0.16), 1.3 * crossings(bounce, 0.0, 0.03));
    EXPECT_LT(crossings(bounce, 0.08, 0.16), crossings(coin, 0.005, 0.05));
}

}  // namespace
