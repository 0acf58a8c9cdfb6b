/*
 * Renders a clip by summing its tones into one buffer of doubles, then scaling that to 16-bit
 * samples. Each tone's pitch, waveform and envelope are worked out afresh for every sample. The
 * end fade is applied before the peak is measured, so the gain follows the loudest faded sample;
 * the short edge ramps come after.
 */
#include "platform/sound_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

namespace {
constexpr double kTau = 2 * std::numbers::pi;

// A voice whose frequency may change every sample: the phase carries on smoothly.
struct Oscillator {
    double phase = 0;
    double step(double hz, int rate) {
        phase += kTau * hz / rate;
        if (phase > kTau) phase -= kTau;
        return phase;
    }
};

double envelope(double t, double attack, double decay) {
    if (t < 0) return 0;
    if (t < attack) return t / attack;
    return std::exp(-(t - attack) / decay);
}

double pitch(const SynthTone& tone, double t) {
    // Closes all but 1/e of the gap per glideTime: from 440 towards 220 Hz, about 301 Hz after
    // one.
    double hz = tone.glideTime > 0
                    ? tone.glideTo + (tone.hz - tone.glideTo) * std::exp(-t / tone.glideTime)
                    : tone.hz;
    if (tone.octavesPerSecond != 0) hz *= std::pow(2.0, tone.octavesPerSecond * t);
    if (tone.vibratoDepth != 0) {
        double wobble = tone.vibratoDepth * std::sin(kTau * tone.vibratoHz * t);
        if (tone.vibratoDecay > 0) wobble *= std::exp(-t / tone.vibratoDecay);
        hz *= 1 + wobble;
    }
    return hz;
}

void addTone(const SynthTone& tone, double seconds, int rate, std::vector<double>& out) {
    size_t first = size_t(std::max(0.0, std::ceil(tone.start * rate)));
    // The default end of 1e9 is cut to the clip's length, then to the buffer's, so no index passes
    // the end.
    size_t last = std::min(out.size(), size_t(std::max(0.0, std::min(tone.end, seconds)) * rate));
    Oscillator osc;
    uint32_t noise = tone.noiseSeed;
    double low = 0;
    for (size_t i = first; i < last; ++i) {
        double t = double(i) / rate - tone.start;
        double hz = pitch(tone, t);
        double wave = 0;
        if (tone.noise) {
            noise = noise * 1664525u + 1013904223u;
            // The top 24 bits map to -1 up to just below 1: 0 gives -1, 2^23 gives 0.
            double white = double(noise >> 8) / double(1u << 23) - 1.0;
            low += (1 - std::exp(-kTau * hz / rate)) * (white - low);
            wave = low;
        } else {
            double p = osc.step(hz, rate);
            for (auto& h : tone.partials) wave += h.amplitude * std::sin(h.multiple * p);
        }
        out[i] += tone.gain * envelope(t, tone.attack, tone.decay) * wave;
    }
}
}  // namespace

std::vector<int16_t> synthesize(const SynthClip& clip, int rate) {
    // Written as a negation so that a NaN length is refused too.
    if (rate < 8000 || !(clip.seconds > 0)) return {};
    std::vector<double> v(size_t(clip.seconds * rate), 0.0);
    for (auto& tone : clip.tones) addTone(tone, clip.seconds, rate, v);
    if (clip.fadeOut > 0)
        for (size_t i = 0; i < v.size(); ++i) {
            double left = clip.seconds - double(i) / rate;
            if (left < clip.fadeOut) v[i] *= left / clip.fadeOut;
        }

    double m = 0;
    for (double x : v) m = std::max(m, std::fabs(x));
    // A silent clip gets gain 0 instead of a division by zero.
    double gain = m > 0 ? clip.peak / m : 0;
    // 6 ms, 264 samples at 44100 Hz; capped at half the clip so the ramps don't overlap.
    size_t edge = std::min(v.size() / 2, size_t(0.006 * rate));
    std::vector<int16_t> out(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        double ramp = 1;
        if (i < edge) ramp = double(i) / double(edge);
        if (v.size() - 1 - i < edge) ramp = std::min(ramp, double(v.size() - 1 - i) / double(edge));
        out[i] = int16_t(std::lround(std::clamp(v[i] * gain * ramp, -1.0, 1.0) * 32767));
    }
    return out;
}

}  // namespace engine
