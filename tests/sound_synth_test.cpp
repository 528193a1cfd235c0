/*
 * Checks the wave writer and the synthesised effects by reading their bytes back with a small RIFF
 * reader that shares no code with the writer. The sounds are judged by measurements instead of
 * stored samples: length, offset, loudness, share of low frequencies, number of bursts and rate of
 * zero crossings. That leaves room to retune an effect as long as its character stays. The last
 * test sends the effects through an archive file and the engine's own section reader.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "engine/world_archive.h"
#include "tools/archive_writer.h"
#include "tools/sound_effects.h"
#include "tools/wave_writer.h"

namespace {

// What the sound module takes from a RIFF image: the first "fmt " and "data" chunks.
struct ParsedWave {
    // ok stays false until both chunks were found and the data is not empty. extra starts at
    // 0xFFFF so that a format chunk too short to hold the field cannot pass for one that holds 0.
    bool ok = false;
    uint32_t formatLength = 0;
    uint16_t formatTag = 0, channels = 0, blockAlign = 0, bits = 0, extra = 0xFFFF;
    uint32_t rate = 0, byteRate = 0;
    std::vector<uint8_t> data;
};

// Reads a little-endian number from its highest byte down: the bytes 11 2B give 0x2B11 = 11025.
// The cast matters because a signed char of 0x80 or more would spread its sign over the upper
// bits. The caller makes sure that the bytes exist.
uint32_t Le(const std::string& s, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return v;
}

ParsedWave ParseWave(const std::string& image) {
    ParsedWave w;
    if (image.size() < 12 || image.compare(0, 4, "RIFF") != 0 || image.compare(8, 4, "WAVE") != 0)
        return w;
    // The RIFF length leaves out the first 8 bytes, the tag and the length itself. It must match
    // the image exactly, so missing and surplus bytes both fail.
    const size_t end = Le(image, 4, 4) + size_t{8};
    if (end != image.size()) return w;
    bool haveFormat = false, haveData = false;
    for (size_t at = 12; at + 8 <= end;) {
        const std::string id = image.substr(at, 4);
        const uint32_t n = Le(image, at + 4, 4);
        if (at + 8 + n > end) return w;
        // A repeated chunk is passed over, as is a format chunk under 16 bytes.
        if (id == "fmt " && !haveFormat && n >= 16) {
            haveFormat = true;
            w.formatLength = n;
            w.formatTag = Le(image, at + 8, 2);
            w.channels = Le(image, at + 10, 2);
            w.rate = Le(image, at + 12, 4);
            w.byteRate = Le(image, at + 16, 4);
            w.blockAlign = Le(image, at + 20, 2);
            w.bits = Le(image, at + 22, 2);
            // The 16-byte form of the chunk ends before this field.
            if (n >= 18) w.extra = Le(image, at + 24, 2);
        } else if (id == "data" && !haveData) {
            haveData = true;
            w.data.assign(image.begin() + at + 8, image.begin() + at + 8 + n);
        }
        // A chunk of odd length is followed by a pad byte that its length does not count: n = 3
        // moves on by 12. If that byte is absent, the position passes the end and the image is
        // refused.
        at += 8 + n + (n & 1);
        if (at > end) return w;
    }
    w.ok = haveFormat && haveData && !w.data.empty();
    return w;
}

std::vector<uint8_t> Samples(const std::string& name) {
    return ParseWave(EffectWaveBytes(name)).data;
}

double Seconds(const std::vector<uint8_t>& s) {
    // One byte is one sample here, as the effects are 8-bit mono at 11025 a second.
    return static_cast<double>(s.size()) / 11025.0;
}

// Share of the energy below about 200 Hz (one-pole low-pass).
double LowFrequencyShare(const std::vector<uint8_t>& s) {
    // a is about 0.89, so the filter takes in about a tenth of each new sample. Silence in
    // unsigned 8-bit sound is 128, and a run of nothing else would give 0 / 0.
    const double a = std::exp(-2.0 * M_PI * 200.0 / 11025.0);
    double y = 0, low = 0, all = 0;
    for (uint8_t v : s) {
        const double x = v - 128.0;
        y = (1 - a) * x + a * y;
        low += y * y;
        all += x * x;
    }
    return low / all;
}

// Separate bursts: the loudness of 20 ms rises above half its maximum after falling below a
// sixth.
int Bursts(const std::vector<uint8_t>& s) {
    // 220 samples at 11025 a second are just under 20 ms. A last stretch shorter than that is left
    // out.
    constexpr size_t kWindow = 220;
    std::vector<double> level;
    for (size_t i = 0; i + kWindow <= s.size(); i += kWindow) {
        double sum = 0;
        for (size_t j = i; j < i + kWindow; ++j)
            sum += std::fabs(s[j] - 128.0);
        level.push_back(sum / kWindow);
    }
    double top = 0;
    for (double l : level)
        top = std::max(top, l);
    int bursts = 0;
    // Starting as quiet lets a sound that opens loud count as a burst. The gap between the two
    // limits keeps wavering loudness from counting twice: with a top of 60, a burst counts above
    // 30 and the next one only after a window below 10.
    bool quiet = true;
    for (double l : level) {
        if (quiet && l > top / 2) {
            ++bursts;
            quiet = false;
        } else if (!quiet && l < top / 6) {
            quiet = true;
        }
    }
    return bursts;
}

// Zero crossings a second between two times: rises and falls with the pitch of a steady timbre.
double Crossings(const std::vector<uint8_t>& s, double from, double to) {
    int count = 0, last = 0;
    const auto a = static_cast<size_t>(from * 11025), b = static_cast<size_t>(to * 11025);
    for (size_t i = a; i < b && i < s.size(); ++i) {
        // A sample of exactly 128 has no side and leaves last as it was, so 130, 128, 126 is one
        // crossing and 130, 128, 130 is none. A steady pure tone crosses twice in each period.
        const int sign = s[i] > 128 ? 1 : s[i] < 128 ? -1 : 0;
        if (sign != 0 && last != 0 && sign != last) ++count;
        if (sign != 0) last = sign;
    }
    return count / (to - from);
}

TEST(WaveWriter, ChunksAndSizesAreConsistent) {
    struct Case {
        WaveFormat format;
        std::vector<uint8_t> samples;
    };
    const Case cases[] = {
        {{1, 11025}, {128, 200, 60}},      // odd length: padded
        {{2, 22050}, {128, 128, 1, 254}},  // stereo
        {{1, 8000}, std::vector<uint8_t>(1001, 140)},
    };
    for (const Case& c : cases) {
        const std::string image = WaveFileBytes(c.format, c.samples);
        const ParsedWave w = ParseWave(image);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(image.size() % 2, 0u);
        // The 16 bytes of the basic format and the 2-byte size of its extra data, which is 0.
        EXPECT_EQ(w.formatLength, 18u);
        EXPECT_EQ(w.formatTag, 1);
        EXPECT_EQ(w.channels, c.format.channels);
        EXPECT_EQ(w.rate, c.format.samplesPerSecond);
        EXPECT_EQ(w.bits, 8);
        // A sample is one byte, so a frame has as many bytes as channels; 22050 stereo frames make
        // 44100 bytes a second.
        EXPECT_EQ(w.blockAlign, c.format.channels);
        EXPECT_EQ(w.byteRate, c.format.samplesPerSecond * c.format.channels);
        EXPECT_EQ(w.extra, 0);
        EXPECT_EQ(w.data, c.samples);
        if (c.samples.size() % 2) {
            EXPECT_EQ(image.back(), '\0');
        }
    }
}

TEST(WaveWriter, RefusesWhatTheModuleCannotPlay) {
    const std::vector<uint8_t> some(10, 128);
    EXPECT_THROW(WaveFileBytes({1, 11025}, {}), WriteError);
    // Three bytes do not fill whole stereo frames.
    EXPECT_THROW(WaveFileBytes({2, 11025}, {1, 2, 3}), WriteError);
    EXPECT_THROW(WaveFileBytes({0, 11025}, some), WriteError);
    EXPECT_THROW(WaveFileBytes({3, 11025}, some), WriteError);
    EXPECT_THROW(WaveFileBytes({1, 0}, some), WriteError);
}

TEST(SoundEffects, EachIsShortCleanAndRepeatable) {
    const std::vector<std::string> expected = {
        "guns",     "chaingun", "launch",   "missexpl", "ow",     "scream", "missfire",
        "playgame", "playdead", "changwpn", "thud",     "notify", "lock"};
    // The order is compared too. An assertion, because the loop below relies on the list.
    ASSERT_EQ(SoundEffectNames(), expected);
    std::set<std::string> distinct;
    for (const std::string& name : SoundEffectNames()) {
        SCOPED_TRACE(name);
        const std::string image = EffectWaveBytes(name);
        // Two calls must give the same bytes, so an effect may not depend on a random state left
        // by an earlier one.
        EXPECT_EQ(image, EffectWaveBytes(name));
        distinct.insert(image);
        const ParsedWave w = ParseWave(image);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.channels, 1);
        EXPECT_EQ(w.rate, 11025u);
        EXPECT_EQ(w.bits, 8);
        const std::vector<uint8_t>& s = w.data;
        EXPECT_GE(Seconds(s), 0.1);
        EXPECT_LE(Seconds(s), 2.0);
        double sum = 0, energy = 0;
        for (uint8_t v : s) {
            // Clipped samples would sit at the ends of the range, so neither end may occur at all.
            EXPECT_TRUE(v != 0 && v != 255) << "clipped";
            sum += v;
            energy += (v - 128.0) * (v - 128.0);
        }
        // The mean must lie at the midline, and the root mean square more than 8 steps away from
        // it.
        EXPECT_NEAR(sum / s.size(), 128.0, 1.0) << "offset";
        EXPECT_GT(std::sqrt(energy / s.size()), 8.0) << "too quiet";
        // A sound that starts or ends away from the midline would click.
        EXPECT_NEAR(s.front(), 128, 2);
        EXPECT_NEAR(s.back(), 128, 2);
    }
    EXPECT_EQ(distinct.size(), expected.size());
    EXPECT_THROW(SynthesiseEffect("boom"), WriteError);
}

TEST(SoundEffects, ShotsClicksAndBeepsComeAsSeparateBursts) {
    const std::pair<const char*, int> cases[] = {
        {"guns", 2}, {"chaingun", 9}, {"changwpn", 2}, {"lock", 2},
        {"thud", 1}, {"missexpl", 1}, {"launch", 1},
    };
    for (const auto& [name, bursts] : cases)
        EXPECT_EQ(Bursts(Samples(name)), bursts) << name;
}

TEST(SoundEffects, BlastsAreLowAndSignalsHigh) {
    for (const char* low : {"missexpl", "thud"}) {
        EXPECT_GT(LowFrequencyShare(Samples(low)), 0.5) << low;
    }
    for (const char* high : {"lock", "notify", "changwpn"}) {
        // The limits 0.5 and 0.1 lie far apart, so small changes to an effect do not turn its
        // class.
        EXPECT_LT(LowFrequencyShare(Samples(high)), 0.1) << high;
    }
}

TEST(SoundEffects, DeathFallsAndFanfareRises) {
    const std::vector<uint8_t> dead = Samples("playdead");
    // A factor of two in crossings is about an octave for a steady timbre.
    EXPECT_GT(Crossings(dead, 0.0, 0.3), 2 * Crossings(dead, 0.9, 1.2));
    const std::vector<uint8_t> start = Samples("playgame");
    EXPECT_GT(Crossings(start, 0.5, 0.9), 2 * Crossings(start, 0.0, 0.12));
}

// The module reads each section as LoadWave does: the 12-byte header, then N - 4 more bytes.
TEST(SoundEffects, SectionsReadBackThroughTheArchive) {
    ScratchFile file;
    {
        ArchiveWriter archive(file.path());
        WriteSoundSections(archive);
        archive.Finish();
    }
    ASSERT_TRUE(OpenArchive(file.path()));
    EXPECT_EQ(ArchiveEntryCount(), 13);
    for (const std::string& name : SoundEffectNames()) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(OpenSection((name + ".wav").c_str()));
        std::string image(12, '\0');
        ASSERT_TRUE(ReadBytes(image.data(), 12));
        const uint32_t n = Le(image, 4, 4);
        // An image of 146 bytes has n = 138: the string grows to 146, keeps the 12 bytes already
        // read, and takes the other 134 behind them.
        image.resize(n + 8);
        ASSERT_TRUE(ReadBytes(image.data() + 12, static_cast<int32_t>(n - 4)));
        EXPECT_EQ(image, EffectWaveBytes(name));
        CloseSection();
    }
    CloseArchive();
}

}  // namespace
