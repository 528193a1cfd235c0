/*
 * Builds each effect from a few layers of tones and filtered noise, shapes each layer with Decay
 * or Fade and mixes them into one signal. The table ties a name to its function and peak;
 * SynthesiseEffect looks the name up, runs the function and turns the signal into 8-bit samples.
 * EffectWaveBytes wraps those as a wave file and WriteSoundSections stores one for each name.
 * Seeds are fixed, so a rebuilt archive has the same sounds. Gains within an effect only balance
 * its layers, since ToPcm8 rescales the result.
 */
#include "sound_effects.h"

#include "sound_synth.h"
#include "wave_writer.h"

namespace {

// Relies on the defaults of ToneSpec: a single partial at the pitch itself and no vibrato.
Signal Sine(float seconds, float fromHz, float toHz) {
    ToneSpec spec;
    spec.seconds = seconds;
    spec.fromHz = fromHz;
    spec.toHz = toHz;
    return Tone(spec);
}

Signal FilteredNoise(float seconds, uint32_t seed, FilterMode mode, float fromHz, float toHz,
                     float q) {
    Signal s = Noise(seconds, seed);
    Filter(s, mode, fromHz, toHz, q);
    return s;
}

// A sharp crack of noise over a falling body tone.
Signal Shot(uint32_t seed, float bodyHz, float halfLife) {
    Signal crack = FilteredNoise(0.18f, seed, FilterMode::kLowPass, 5000.0f, 700.0f, 0.8f);
    // The crack dies twice as fast as the body: with a half-life of 0.03 s for the body it has
    // 0.015 s.
    Decay(crack, 0.001f, halfLife * 0.5f);
    // The body falls to about a third of its pitch, from 190 Hz to 66.5 Hz for the first gun shot.
    Signal body = Sine(0.18f, bodyHz, bodyHz * 0.35f);
    Decay(body, 0.002f, halfLife);
    MixInto(crack, body, 0.0f, 0.7f);
    return crack;
}

// A voiced sound: a buzzing source through resonances (formants) gliding from one vowel to the
// next.
struct Formant {
    // The centre of the resonance at the start and at the end of the sound.
    float fromHz;
    float toHz;
    float gain;
};

Signal Voice(const ToneSpec& pitch, const std::vector<Formant>& formants) {
    ToneSpec source = pitch;
    // Replaces whatever partials the caller's pitch had. Tone drops those above half the rate: at
    // 250 Hz the first 22 of the 60 sound.
    source.partials = SawPartials(60);
    const Signal buzz = Tone(source);
    Signal out;
    for (const Formant& f : formants) {
        // Filter works in place, so each formant needs its own copy of the buzz.
        Signal band = buzz;
        Filter(band, FilterMode::kBandPass, f.fromHz, f.toHz, 6.0f);
        MixInto(out, band, 0.0f, f.gain);
    }
    return out;
}

Signal Guns() {
    Signal s;
    // Different seeds keep the second shot from being an exact repeat of the first.
    MixInto(s, Shot(11, 190.0f, 0.03f), 0.0f, 1.0f);
    MixInto(s, Shot(12, 170.0f, 0.03f), 0.12f, 0.9f);
    return s;
}

Signal Chaingun() {
    Signal s;
    NoiseSource jitter(21);
    for (int32_t i = 0; i < 9; ++i) {
        // Gains vary by up to 0.15 around 0.8. The jitter has its own fixed seed, so the burst is
        // the same each time.
        const float gain = 0.8f + 0.15f * jitter.Next();
        // Shots last 0.18 s but start 0.065 s apart, so they overlap; the last starts at 0.52 s.
        MixInto(s, Shot(22 + i, 240.0f, 0.012f), 0.065f * i, gain);
    }
    return s;
}

Signal Launch() {
    Signal whoosh = FilteredNoise(1.1f, 31, FilterMode::kBandPass, 350.0f, 2600.0f, 1.5f);
    Decay(whoosh, 0.08f, 0.3f);
    Signal rumble = FilteredNoise(1.1f, 32, FilterMode::kLowPass, 160.0f, 90.0f, 1.0f);
    Decay(rumble, 0.02f, 0.35f);
    Signal ignition = Sine(0.25f, 130.0f, 50.0f);
    Decay(ignition, 0.003f, 0.06f);
    MixInto(whoosh, rumble, 0.0f, 1.5f);
    MixInto(whoosh, ignition, 0.0f, 0.5f);
    // After 1.1 s the whoosh has gone through about 3.4 half-lives and still stands near a tenth
    // of its level. The fade takes it to silence without a click.
    Fade(whoosh, 0.0f, 0.3f);
    return whoosh;
}

Signal MissileExplosion() {
    // Only the opening crack, 0.06 s long; mixing in the blast lengthens the signal to 1.8 s.
    Signal s = FilteredNoise(0.06f, 41, FilterMode::kHighPass, 2000.0f, 2000.0f, 0.7f);
    Decay(s, 0.001f, 0.012f);
    Signal blast = FilteredNoise(1.8f, 42, FilterMode::kLowPass, 2500.0f, 150.0f, 0.9f);
    Decay(blast, 0.004f, 0.22f);
    Signal rumble = FilteredNoise(1.8f, 43, FilterMode::kLowPass, 110.0f, 60.0f, 2.0f);
    Decay(rumble, 0.01f, 0.45f);
    Signal boom = Sine(1.2f, 70.0f, 32.0f);
    Decay(boom, 0.005f, 0.3f);
    MixInto(s, blast, 0.0f, 0.8f);
    // A low-pass this deep leaves little of the noise, hence the high gain.
    MixInto(s, rumble, 0.0f, 3.0f);
    MixInto(s, boom, 0.0f, 0.8f);
    return s;
}

Signal Ow() {
    ToneSpec pitch;
    pitch.seconds = 0.42f;
    pitch.fromHz = 250.0f;
    pitch.toHz = 165.0f;
    Signal s =
        Voice(pitch, {{750.0f, 420.0f, 1.0f}, {1200.0f, 800.0f, 0.6f}, {2500.0f, 2300.0f, 0.2f}});
    Decay(s, 0.03f, 0.25f);
    Fade(s, 0.0f, 0.12f);
    return s;
}

Signal Scream() {
    ToneSpec pitch;
    pitch.seconds = 1.3f;
    pitch.fromHz = 700.0f;
    pitch.toHz = 430.0f;
    // The pitch sways 6.5 times a second by 4 percent either way.
    pitch.vibratoHz = 6.5f;
    pitch.vibratoDepth = 0.04f;
    Signal s =
        Voice(pitch, {{900.0f, 800.0f, 1.0f}, {1500.0f, 1300.0f, 0.7f}, {2800.0f, 2600.0f, 0.3f}});
    Signal breath = FilteredNoise(1.3f, 51, FilterMode::kBandPass, 2500.0f, 2000.0f, 1.0f);
    // Mixed in before Decay and Fade so that the breath follows the same envelope as the voice.
    MixInto(s, breath, 0.0f, 0.15f);
    Decay(s, 0.06f, 0.9f);
    Fade(s, 0.0f, 0.35f);
    return s;
}

// A steady rocket hiss: it is restarted many times a second while the craft is steered.
Signal MissileFire() {
    Signal s = FilteredNoise(0.5f, 61, FilterMode::kBandPass, 1300.0f, 1000.0f, 0.8f);
    Signal roar = FilteredNoise(0.5f, 62, FilterMode::kLowPass, 220.0f, 220.0f, 1.0f);
    MixInto(s, roar, 0.0f, 1.2f);
    // No Decay, so the level holds between the fades. The short fade in lets each restart begin
    // from zero.
    Fade(s, 0.01f, 0.15f);
    return s;
}

// A rising brass arpeggio that ends on a held chord.
Signal GameStart() {
    const std::vector<Partial> brass = {{1, 1.0f},  {2, 0.7f}, {3, 0.5f},
                                        {4, 0.35f}, {5, 0.2f}, {6, 0.12f}};
    // C, E and G of one octave; the chord below adds the C above them.
    const float notes[] = {523.25f, 659.26f, 783.99f};
    Signal s;
    for (int32_t i = 0; i < 3; ++i) {
        Signal note = Tone({0.16f, notes[i], notes[i], brass});
        Decay(note, 0.015f, 0.25f);
        Fade(note, 0.0f, 0.04f);
        // Notes last 0.16 s and start every 0.13 s, so each overlaps the next a little.
        MixInto(s, note, 0.13f * i, 0.8f);
    }
    for (float hz : {1046.5f, 783.99f, 659.26f}) {
        Signal chord = Tone({1.0f, hz, hz, brass, 5.0f, 0.004f});
        Decay(chord, 0.02f, 0.45f);
        Fade(chord, 0.0f, 0.3f);
        // 0.39 s is three steps of 0.13 s, the beat after the last note.
        MixInto(s, chord, 0.39f, 0.5f);
    }
    return s;
}

// A long falling wail over dying crackle.
Signal PlayerDead() {
    // Four partials, with a vibrato of 8 Hz and 3 percent.
    Signal s = Tone({1.8f, 660.0f, 70.0f, SawPartials(4), 8.0f, 0.03f});
    Fade(s, 0.01f, 0.6f);
    Signal crackle = FilteredNoise(1.8f, 81, FilterMode::kLowPass, 1200.0f, 200.0f, 0.7f);
    Decay(crackle, 0.01f, 0.5f);
    MixInto(s, crackle, 0.0f, 0.4f);
    return s;
}

// A click as the weapon leaves, a lower clack as the next one seats.
Signal ChangeWeapon() {
    Signal click = FilteredNoise(0.05f, 91, FilterMode::kBandPass, 2200.0f, 2200.0f, 8.0f);
    Decay(click, 0.0005f, 0.006f);
    Signal clack = FilteredNoise(0.1f, 92, FilterMode::kBandPass, 900.0f, 800.0f, 6.0f);
    Decay(clack, 0.0005f, 0.012f);
    Signal body = Sine(0.1f, 320.0f, 220.0f);
    Decay(body, 0.001f, 0.015f);
    // The body joins the clack before the clack is placed, so both move together to 0.1 s.
    MixInto(clack, body, 0.0f, 0.3f);
    Signal s;
    MixInto(s, click, 0.0f, 1.0f);
    MixInto(s, clack, 0.1f, 1.0f);
    return s;
}

Signal Thud() {
    Signal s = Sine(0.35f, 110.0f, 45.0f);
    // About seven half-lives fit into the length, so the tone ends below a hundredth of its level
    // and needs no fade.
    Decay(s, 0.003f, 0.05f);
    Signal knock = FilteredNoise(0.35f, 101, FilterMode::kLowPass, 300.0f, 200.0f, 0.8f);
    Decay(knock, 0.001f, 0.02f);
    MixInto(s, knock, 0.0f, 1.0f);
    return s;
}

// Two bell strokes, a fourth apart.
Signal Notify() {
    // The ratios 2.76 and 5.4 are not whole multiples, which gives the metallic ring. At 1318.5 Hz
    // the last partial would lie at about 7120 Hz, above half the rate, so the second stroke
    // sounds without it.
    const std::vector<Partial> bell = {{1.0f, 1.0f}, {2.0f, 0.35f}, {2.76f, 0.2f}, {5.4f, 0.08f}};
    Signal s;
    int32_t i = 0;
    for (float hz : {987.77f, 1318.5f}) {
        Signal stroke = Tone({0.5f, hz, hz, bell});
        Decay(stroke, 0.003f, 0.1f);
        Fade(stroke, 0.0f, 0.1f);
        // The first stroke still rings when the second starts at 0.15 s.
        MixInto(s, stroke, 0.15f * i++, 1.0f);
    }
    return s;
}

// Two short steady beeps.
Signal Lock() {
    Signal s;
    for (int32_t i = 0; i < 2; ++i) {
        Signal beep = Tone({0.1f, 1175.0f, 1175.0f, {{1.0f, 1.0f}, {3.0f, 0.2f}}});
        // A tone cut off at full level would click, so both ends are ramped.
        Fade(beep, 0.005f, 0.01f);
        MixInto(s, beep, 0.15f * i, 1.0f);
    }
    return s;
}

struct Effect {
    const char* name;
    Signal (*synthesise)();
    float peak;  // loudness relative to full scale
};

// SoundEffectNames follows this order, so moving an entry changes the id its name falls on.
const Effect kEffects[] = {
    {"guns", Guns, 0.9f},
    {"chaingun", Chaingun, 0.85f},
    {"launch", Launch, 0.9f},
    {"missexpl", MissileExplosion, 0.95f},
    {"ow", Ow, 0.8f},
    {"scream", Scream, 0.8f},
    {"missfire", MissileFire, 0.6f},
    {"playgame", GameStart, 0.8f},
    {"playdead", PlayerDead, 0.85f},
    {"changwpn", ChangeWeapon, 0.7f},
    {"thud", Thud, 0.9f},
    {"notify", Notify, 0.6f},
    {"lock", Lock, 0.55f},
};

}  // namespace

const std::vector<std::string>& SoundEffectNames() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const Effect& e : kEffects)
            out.emplace_back(e.name);
        return out;
    }();
    return names;
}

std::vector<uint8_t> SynthesiseEffect(std::string_view name) {
    for (const Effect& e : kEffects) {
        // The match is exact, case included. The sound is synthesised anew on each call.
        if (name == e.name) return ToPcm8(e.synthesise(), e.peak);
    }
    throw WriteError("no sound effect \"" + std::string(name) + "\"");
}

std::string EffectWaveBytes(std::string_view name) {
    return WaveFileBytes(WaveFormat{1, kSynthRate}, SynthesiseEffect(name));
}

void WriteSoundSections(ArchiveWriter& archive) {
    for (const std::string& name : SoundEffectNames()) {
        // Made before the section is begun, so a throw from the synthesis leaves no section half
        // written.
        const std::string bytes = EffectWaveBytes(name);
        archive.BeginSection(name + ".wav");
        archive.Write(bytes.data(), bytes.size());
        archive.EndSection();
    }
}
