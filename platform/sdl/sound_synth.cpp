#include "platform/sdl/sound_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine::sdl {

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

// Rises linearly over `attack` seconds, then decays with time constant `decay`.
double envelope(double t, double attack, double decay) {
    if (t < 0) return 0;
    if (t < attack) return t / attack;
    return std::exp(-(t - attack) / decay);
}

// A warm tone: the fundamental with a little of its octave and twelfth.
double bell(double phase) {
    return std::sin(phase) + 0.3 * std::sin(2 * phase) + 0.12 * std::sin(3 * phase);
}

// A square wave from its first three odd harmonics: bright without harsh aliasing.
double softSquare(double phase) {
    return std::sin(phase) + std::sin(3 * phase) / 3 + std::sin(5 * phase) / 5;
}

std::vector<double> win(int rate) {
    const double notes[] = {523.25, 659.25, 783.99, 1046.50};  // C5 E5 G5 C6
    const double gap = 0.085, ring = 0.45;
    size_t n = size_t((gap * 3 + ring) * rate);
    std::vector<double> out(n, 0.0);
    for (int k = 0; k < 4; ++k) {
        double decay = k == 3 ? 0.16 : 0.07;
        for (size_t i = size_t(k * gap * rate); i < n; ++i) {
            double t = double(i) / rate - k * gap;
            out[i] += 0.5 * envelope(t, 0.004, decay) * bell(kTau * notes[k] * t);
        }
    }
    return out;
}

std::vector<double> lose(int rate) {
    const double length = 0.75;
    size_t n = size_t(length * rate);
    std::vector<double> out(n);
    Oscillator osc;
    for (size_t i = 0; i < n; ++i) {
        double t = double(i) / rate;
        // Slides down about an octave and a half with a slow, sad vibrato.
        double hz = 440 * std::pow(2.0, -t * 2.0) * (1 + 0.015 * std::sin(kTau * 6 * t));
        double fade = t > length - 0.3 ? (length - t) / 0.3 : 1;
        out[i] = envelope(t, 0.012, 10) * fade * bell(osc.step(hz, rate));
    }
    return out;
}

std::vector<double> coin(int rate) {
    const double first = 0.055, length = 0.26;
    size_t n = size_t(length * rate);
    std::vector<double> out(n);
    Oscillator osc;
    for (size_t i = 0; i < n; ++i) {
        double t = double(i) / rate;
        double hz = t < first ? 987.77 : 1318.51;  // B5 then E6
        double env = t < first ? envelope(t, 0.002, 1) : envelope(t - first, 0.001, 0.07);
        out[i] = 0.6 * env * softSquare(osc.step(hz, rate));
    }
    return out;
}

std::vector<double> barrelShot(int rate) {
    const double length = 0.34;
    size_t n = size_t(length * rate);
    std::vector<double> out(n);
    Oscillator body;
    uint32_t noise = 0x12345678u;  // fixed seed: the clip is the same every run
    double low = 0;
    for (size_t i = 0; i < n; ++i) {
        double t = double(i) / rate;
        noise = noise * 1664525u + 1013904223u;
        double white = double(noise >> 8) / double(1u << 23) - 1.0;
        // The puff: noise through a low-pass filter that closes quickly.
        double cutoff = 200 + 2800 * std::exp(-t / 0.04);
        double a = 1 - std::exp(-kTau * cutoff / rate);
        low += a * (white - low);
        // The thump: a deep tone sliding down.
        double hz = 45 + 95 * std::exp(-t / 0.05);
        out[i] = 1.6 * envelope(t, 0.002, 0.06) * low +
                 0.9 * envelope(t, 0.003, 0.09) * std::sin(body.step(hz, rate));
    }
    return out;
}

std::vector<double> bounce(int rate) {
    const double length = 0.36;
    size_t n = size_t(length * rate);
    std::vector<double> out(n);
    Oscillator osc;
    for (size_t i = 0; i < n; ++i) {
        double t = double(i) / rate;
        // Springs up in pitch, then wobbles as the spring settles.
        double hz = (180 + 240 * (1 - std::exp(-t / 0.03))) *
                    (1 + 0.07 * std::sin(kTau * 14 * t) * std::exp(-t / 0.15));
        double p = osc.step(hz, rate);
        out[i] = envelope(t, 0.006, 0.11) * (std::sin(p) + 0.2 * std::sin(2 * p));
    }
    return out;
}

// Scales to `peak` of full range and forces silence at both ends (no click).
std::vector<int16_t> finish(std::vector<double> v, int rate, double peak) {
    double m = 0;
    for (double x : v) m = std::max(m, std::fabs(x));
    double gain = m > 0 ? peak / m : 0;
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
}  // namespace

std::vector<int16_t> synthesizeClip(std::string_view name, int rate) {
    if (rate < 8000) return {};
    if (name == "win") return finish(win(rate), rate, 0.55);
    if (name == "lose") return finish(lose(rate), rate, 0.5);
    if (name == "coin") return finish(coin(rate), rate, 0.45);
    if (name == "barrel_shot") return finish(barrelShot(rate), rate, 0.7);
    if (name == "bounce") return finish(bounce(rate), rate, 0.5);
    return {};
}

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
