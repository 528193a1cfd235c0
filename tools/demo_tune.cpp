#include "demo_tune.h"

#include <cstdint>

namespace {

constexpr uint16_t kTicksPerQuarter = 96;
constexpr uint32_t kEighth = kTicksPerQuarter / 2;
constexpr uint32_t kBar = 4 * kTicksPerQuarter;
constexpr uint32_t kTempo = 454545;  // 132 quarters a minute
constexpr int32_t kBarsPerCycle = 8;
constexpr int32_t kCycles = 3;  // groove, melody, melody an octave up
constexpr uint32_t kEnd = kCycles * kBarsPerCycle * kBar;

// General MIDI instruments (0-based) and channels; channel 9 is the drum kit.
constexpr uint8_t kSynthBass = 38;
constexpr uint8_t kSawLead = 81;
constexpr uint8_t kWarmPad = 89;
constexpr uint8_t kBassChannel = 0;
constexpr uint8_t kLeadChannel = 1;
constexpr uint8_t kPadChannel = 2;
constexpr uint8_t kDrumChannel = 9;

enum Drum : uint8_t {
    kKick = 36,
    kSnare = 38,
    kClosedHat = 42,
    kLowTom = 45,
    kMidTom = 47,
    kHighTom = 50,
    kCrash = 49,
};

// One chord a bar: Am Am F G Am Am F E, the E leading back to the start.
struct Chord {
    uint8_t bass;
    uint8_t tones[3];
};
constexpr Chord kChords[kBarsPerCycle] = {
    {45, {57, 60, 64}}, {45, {57, 60, 64}}, {41, {53, 57, 60}}, {43, {55, 59, 62}},
    {45, {57, 60, 64}}, {45, {57, 60, 64}}, {41, {53, 57, 60}}, {40, {52, 56, 59}},
};

// The melody, eight eighths a bar: key and length in eighths.
struct Step {
    uint8_t key;
    uint8_t eighths;
};
constexpr Step kMelody[] = {
    {76, 2}, {69, 1}, {72, 1}, {76, 2}, {74, 1}, {72, 1},  // Am
    {71, 2}, {72, 2}, {69, 4},                             // Am
    {77, 2}, {76, 1}, {74, 1}, {72, 2}, {69, 2},           // F
    {71, 2}, {74, 2}, {79, 4},                             // G
    {76, 2}, {81, 2}, {79, 1}, {76, 1}, {72, 2},           // Am
    {74, 1}, {76, 1}, {72, 2}, {69, 4},                    // Am
    {77, 2}, {81, 2}, {79, 2}, {77, 2},                    // F
    {76, 2}, {74, 1}, {72, 1}, {71, 2}, {68, 2},           // E
};

MidiTrack Conductor() {
    MidiTrack t;
    t.Tempo(0, kTempo);
    t.TimeSignature(0, 4, 2);
    return t;
}

// Driving eighths on the root, every third an octave up.
MidiTrack Bass() {
    MidiTrack t;
    t.Program(0, kBassChannel, kSynthBass);
    for (int32_t bar = 0; bar < kCycles * kBarsPerCycle; ++bar) {
        const Chord& chord = kChords[bar % kBarsPerCycle];
        for (uint32_t e = 0; e < 8; ++e) {
            const uint8_t key = chord.bass + (e % 3 == 2 ? 12 : 0);
            t.Note(bar * kBar + e * kEighth, kEighth - 8, kBassChannel, key, e % 2 ? 88 : 104);
        }
    }
    return t;
}

MidiTrack Lead() {
    MidiTrack t;
    t.Program(0, kLeadChannel, kSawLead);
    for (int32_t cycle = 1; cycle < kCycles; ++cycle) {
        uint32_t tick = cycle * kBarsPerCycle * kBar;
        for (const Step& step : kMelody) {
            const uint32_t length = step.eighths * kEighth;
            t.Note(tick, length - 6, kLeadChannel, step.key + 12 * (cycle - 1), 96);
            tick += length;
        }
    }
    return t;
}

MidiTrack Pad() {
    MidiTrack t;
    t.Program(0, kPadChannel, kWarmPad);
    for (int32_t bar = 0; bar < kCycles * kBarsPerCycle; ++bar) {
        for (uint8_t key : kChords[bar % kBarsPerCycle].tones) {
            t.Note(bar * kBar, kBar, kPadChannel, key, 56);
        }
    }
    return t;
}

// Kick and snare with eighth hats; a crash opens each cycle and a tom fill closes the tune.
MidiTrack Drums() {
    MidiTrack t;
    const auto hit = [&](uint32_t tick, uint8_t drum, uint8_t velocity) {
        t.Note(tick, kEighth / 2, kDrumChannel, drum, velocity);
    };
    const int32_t bars = kCycles * kBarsPerCycle;
    for (int32_t bar = 0; bar < bars; ++bar) {
        const uint32_t start = bar * kBar;
        const bool fill = bar == bars - 1;
        if (bar % kBarsPerCycle == 0) hit(start, kCrash, 100);
        for (uint32_t e = 0; e < (fill ? 4u : 8u); ++e) {
            hit(start + e * kEighth, kClosedHat, e % 2 ? 60 : 80);
        }
        hit(start, kKick, 112);
        hit(start + kTicksPerQuarter, kSnare, 100);
        hit(start + 2 * kTicksPerQuarter, kKick, 112);
        if (bar >= kBarsPerCycle) hit(start + 5 * kEighth, kKick, 96);
        if (fill) {
            const uint8_t toms[] = {kHighTom, kHighTom, kMidTom, kMidTom,
                                    kLowTom,  kLowTom,  kSnare,  kSnare};
            for (uint32_t s = 0; s < 8; ++s) {
                hit(start + 2 * kTicksPerQuarter + s * kEighth / 2, toms[s], 90 + 4 * s);
            }
        } else {
            hit(start + 3 * kTicksPerQuarter, kSnare, 100);
        }
    }
    return t;
}

}  // namespace

std::vector<MidiTrack> DemoTuneTracks() {
    std::vector<MidiTrack> tracks = {Conductor(), Bass(), Lead(), Pad(), Drums()};
    for (MidiTrack& t : tracks)
        t.End(kEnd);
    return tracks;
}

std::string DemoTuneMidiBytes() {
    return MidiFileBytes(kTicksPerQuarter, DemoTuneTracks());
}
