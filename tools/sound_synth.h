// Building blocks for synthesised sounds: signals of float samples at one fixed rate, mixed,
// filtered and shaped, then turned into unsigned 8-bit PCM. Everything is repeatable: the same
// calls give the same samples on every run.
#pragma once

#include <cstdint>
#include <vector>

constexpr int32_t kSynthRate = 11025;

using Signal = std::vector<float>;

// White noise in [-1, 1) from a small generator of our own, so that a seed gives the same
// sequence with every standard library.
class NoiseSource {
  public:
    explicit NoiseSource(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
    float Next();

  private:
    uint32_t state_;
};

// One sine partial of a tone: frequency as a multiple of the tone's pitch, and its gain.
struct Partial {
    float ratio = 1.0f;
    float gain = 1.0f;
};

struct ToneSpec {
    float seconds = 0.0f;
    float fromHz = 440.0f;  // the pitch glides exponentially from fromHz to toHz
    float toHz = 440.0f;
    std::vector<Partial> partials = {{1.0f, 1.0f}};
    float vibratoHz = 0.0f;
    float vibratoDepth = 0.0f;  // fraction of the pitch
};

// The partials of a sawtooth up to count (gain 1/n): a buzzy source for voices and brass.
std::vector<Partial> SawPartials(int32_t count);

int32_t SampleCount(float seconds);
Signal Tone(const ToneSpec& spec);  // partials above half the rate are left out
Signal Noise(float seconds, uint32_t seed);

enum class FilterMode { kLowPass, kBandPass, kHighPass };
// A resonant two-pole filter whose cutoff glides exponentially from fromHz to toHz.
void Filter(Signal& signal, FilterMode mode, float fromHz, float toHz, float q);

// A linear rise over attack seconds, then a fall by half every halfLife seconds.
void Decay(Signal& signal, float attack, float halfLife);
// Linear fades at both ends.
void Fade(Signal& signal, float fadeIn, float fadeOut);
void Scale(Signal& signal, float gain);
// Adds part into the signal from atSeconds on, lengthening the signal as needed.
void MixInto(Signal& signal, const Signal& part, float atSeconds, float gain);

// Removes any constant offset, scales the loudest sample to peak (0..1 of full scale, at most
// 0.95 so that no sample reaches 0 or 255), and ends on silence (128).
std::vector<uint8_t> ToPcm8(const Signal& signal, float peak);
