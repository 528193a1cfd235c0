/*
 * Generates tones and noise, and filters, shapes and mixes signals in place. Samples are free to
 * pass 1 while layers are summed; ToPcm8 at the end brings the loudest one to the wanted peak.
 * Times are given in seconds and turned into samples by SampleCount, so the pieces agree on
 * lengths. Nothing is shared between calls: noise and filter state start afresh in each.
 */
#include "sound_synth.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;
// Half the rate, 5512.5 Hz; a partial above it would fold back as a false lower one.
constexpr float kNyquist = kSynthRate / 2.0f;

// Exponential glide from a to b at fraction t of the way.
float Glide(float a, float b, float t) {
    // Equal steps of t give equal ratios: halfway from 100 to 400 Hz is 200 Hz. Both ends must be
    // above zero.
    return a * std::pow(b / a, t);
}

float Fraction(size_t i, size_t n) {
    // Runs from 0 at the first sample to exactly 1 at the last. A single sample gives 0 instead of
    // a division by zero.
    return n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
}

}  // namespace

float NoiseSource::Next() {
    // A xorshift step. Zero would stay zero for ever, which is why the constructor replaces a zero
    // seed.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<float>(static_cast<int32_t>(state_)) / 2147483648.0f;
}

std::vector<Partial> SawPartials(int32_t count) {
    std::vector<Partial> partials;
    for (int32_t n = 1; n <= count; ++n) {
        partials.push_back({static_cast<float>(n), 1.0f / static_cast<float>(n)});
    }
    return partials;
}

int32_t SampleCount(float seconds) {
    // Rounds to the nearest sample, 0.12 s giving 1323; a negative time gives none.
    return std::max(0, static_cast<int32_t>(std::lround(seconds * kSynthRate)));
}

Signal Tone(const ToneSpec& spec) {
    Signal out(SampleCount(spec.seconds));
    // Each partial keeps a running phase. Computing the sine from time and the current pitch would
    // make the phase jump as the pitch glides.
    std::vector<double> phases(spec.partials.size(), 0.0);
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = static_cast<float>(i) / kSynthRate;
        float pitch = Glide(spec.fromHz, spec.toHz, Fraction(i, out.size()));
        pitch *= 1.0f + spec.vibratoDepth * std::sin(2.0f * kPi * spec.vibratoHz * t);
        float sum = 0.0f;
        for (size_t p = 0; p < spec.partials.size(); ++p) {
            const float hz = pitch * spec.partials[p].ratio;
            // A partial that is too high stays silent, but its phase runs on, so it can join in
            // once the pitch has fallen.
            if (hz < kNyquist) sum += spec.partials[p].gain * std::sin(phases[p]);
            phases[p] = std::fmod(phases[p] + 2.0 * kPi * hz / kSynthRate, 2.0 * kPi);
        }
        out[i] = sum;
    }
    return out;
}

Signal Noise(float seconds, uint32_t seed) {
    NoiseSource source(seed);
    Signal out(SampleCount(seconds));
    for (float& s : out)
        s = source.Next();
    return out;
}

// The state-variable filter in its trapezoidal form, stable at every cutoff below half the rate.
void Filter(Signal& signal, FilterMode mode, float fromHz, float toHz, float q) {
    // The damping: a higher q gives a narrower, more ringing resonance. It must not be zero.
    const float k = 1.0f / q;
    float ic1 = 0.0f;
    float ic2 = 0.0f;
    for (size_t i = 0; i < signal.size(); ++i) {
        // The tangent below grows without bound towards half the rate, so the cutoff stops at 90
        // percent of it, about 4961 Hz. A start of 5000 Hz is lowered to that.
        const float hz = std::min(Glide(fromHz, toHz, Fraction(i, signal.size())), kNyquist * 0.9f);
        const float g = std::tan(kPi * hz / kSynthRate);
        const float a1 = 1.0f / (1.0f + g * (g + k));
        const float a2 = g * a1;
        const float a3 = g * a2;
        const float v0 = signal[i];
        const float v3 = v0 - ic2;
        const float v1 = a1 * ic1 + a2 * v3;
        const float v2 = ic2 + a2 * ic1 + a3 * v3;
        // Both outputs are computed from the old states, so the states change only after them.
        ic1 = 2.0f * v1 - ic1;
        ic2 = 2.0f * v2 - ic2;
        switch (mode) {
            case FilterMode::kLowPass:
                signal[i] = v2;
                break;
            case FilterMode::kBandPass:
                signal[i] = v1;
                break;
            case FilterMode::kHighPass:
                // What is left of the input once the damped band and the low part are taken away.
                signal[i] = v0 - k * v1 - v2;
                break;
        }
    }
}

void Decay(Signal& signal, float attack, float halfLife) {
    const float attackSamples = attack * kSynthRate;
    // The factor that, applied once a sample, halves the level after halfLife seconds; halfLife
    // must be above zero.
    const float perSample = std::pow(0.5f, 1.0f / (halfLife * kSynthRate));
    float level = 1.0f;
    for (size_t i = 0; i < signal.size(); ++i) {
        const auto n = static_cast<float>(i);
        // The level starts to fall only after the rise. An attack of zero skips the rise and its
        // division.
        if (n < attackSamples) {
            signal[i] *= n / attackSamples;
        } else {
            signal[i] *= level;
            level *= perSample;
        }
    }
}

void Fade(Signal& signal, float fadeIn, float fadeOut) {
    const auto n = signal.size();
    // A fade longer than the signal is cut to its length. Where the two overlap, both factors
    // apply.
    const auto in = std::min<size_t>(SampleCount(fadeIn), n);
    const auto out = std::min<size_t>(SampleCount(fadeOut), n);
    for (size_t i = 0; i < in; ++i)
        signal[i] *= static_cast<float>(i) / in;
    for (size_t i = 0; i < out; ++i)
        signal[n - 1 - i] *= static_cast<float>(i) / out;
}

void Scale(Signal& signal, float gain) {
    for (float& s : signal)
        s *= gain;
}

void MixInto(Signal& signal, const Signal& part, float atSeconds, float gain) {
    const auto at = static_cast<size_t>(SampleCount(atSeconds));
    // Only ever lengthens; a gap between the old end and the part is filled with silence.
    if (signal.size() < at + part.size()) signal.resize(at + part.size(), 0.0f);
    for (size_t i = 0; i < part.size(); ++i)
        signal[at + i] += gain * part[i];
}

std::vector<uint8_t> ToPcm8(const Signal& signal, float peak) {
    // A blocker of constant offset (pole at 0.995, about 9 Hz), then a short fade to silence.
    Signal clean(signal.size());
    float previousIn = 0.0f;
    float previousOut = 0.0f;
    for (size_t i = 0; i < signal.size(); ++i) {
        // Passes changes on and lets a held value die away.
        previousOut = signal[i] - previousIn + 0.995f * previousOut;
        previousIn = signal[i];
        clean[i] = previousOut;
    }
    // Comes after the blocker, which would otherwise shift the faded ends again.
    Fade(clean, 0.002f, 0.01f);

    float loudest = 0.0f;
    for (float s : clean)
        loudest = std::max(loudest, std::fabs(s));
    // A silent signal gets gain 0 instead of a division by zero. A peak of 0.9 puts the loudest
    // sample about 114 steps from 128.
    const float gain = loudest > 0.0f ? std::clamp(peak, 0.0f, 0.95f) * 127.0f / loudest : 0.0f;
    std::vector<uint8_t> out(clean.size());
    for (size_t i = 0; i < clean.size(); ++i) {
        const long v = 128 + std::lround(clean[i] * gain);
        out[i] = static_cast<uint8_t>(std::clamp<long>(v, 1, 254));
    }
    return out;
}
