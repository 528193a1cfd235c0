// The wave reader on broken RIFF images, and the boxes a broken ".wav" section shows at set-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "audio/wave_reader.h"
#include "audio_fixture.h"
#include "tools/sound_effects.h"

namespace {

// Writes the least significant byte first, the order RIFF uses for its numbers: 11025 is 0x2B11
// and goes out as 11 2B 00 00.
void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

void Put16(std::string& out, uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}

// A given length replaces only the number stored in the header, while the data stays as it is. A
// case can thus claim 4000 bytes and hold 7.
std::string Chunk(const char* id, const std::string& data,
                  std::optional<uint32_t> length = std::nullopt) {
    // Exactly four characters are read from id, so a shorter name needs its trailing space, as in
    // "fmt ".
    std::string out(id, 4);
    Put32(out, length.value_or(uint32_t(data.size())));
    out += data;
    // The pad byte is not counted in the stored length: seven samples store 7 but take up 8 bytes,
    // and a reader must skip the extra one to find the next chunk.
    if (data.size() % 2) out.push_back('\0');
    return out;
}

// Builds 18 bytes: the 16 of the basic format and a two-byte count of extra bytes. The byte rate
// is derived, for example 22050 * 4 = 88200, so changing the rate or the alignment keeps the two
// consistent.
std::string Format(uint16_t tag = 1, uint16_t channels = 1, uint32_t rate = 11025,
                   uint16_t align = 1, uint16_t bits = 8) {
    std::string out;
    Put16(out, tag);
    Put16(out, channels);
    Put32(out, rate);
    Put32(out, rate * align);
    Put16(out, align);
    Put16(out, bits);
    Put16(out, 0);  // no extra bytes
    return out;
}

// "RIFF", N (by default what follows it), the form type and the chunks.
std::string Riff(const std::string& chunks, std::optional<uint32_t> n = std::nullopt,
                 const char* form = "WAVE") {
    std::string out = "RIFF";
    // N leaves out the eight bytes of "RIFF" and N itself, so a well-formed image is N + 8 bytes
    // long.
    Put32(out, n.value_or(uint32_t(4 + chunks.size())));
    out.append(form, 4);
    return out + chunks;
}

// The span only points into the string, which must outlive it. A temporary passed here lasts until
// the end of the full expression, long enough for a call that doesn't keep the span.
std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

const std::string kSamples = std::string("\x80\x90\xA0\x90\x80\x70\x60", 7);

TEST(WaveReader, ReadsTheFormatAndTheSamplesOfAGoodImage) {
    // An odd chunk before them is padded to an even length.
    const std::string image =
        Riff(Chunk("LIST", "abc") + Chunk("fmt ", Format(1, 2, 22050, 4, 16)) +
             Chunk("data", kSamples + "x"));
    WaveData wave;
    ASSERT_TRUE(ParseWave(Bytes(image), wave));
    EXPECT_EQ(wave.format.channels, 2);
    EXPECT_EQ(wave.format.samplesPerSecond, 22050u);
    EXPECT_EQ(wave.format.bitsPerSample, 16);
    EXPECT_EQ(std::string(wave.samples.begin(), wave.samples.end()), kSamples + "x");
    EXPECT_EQ(RiffFormType(Bytes(image)), kWaveForm);
    // The form type takes up bytes 8 to 11, so an image of 11 bytes is one short of holding it and
    // gives 0.
    EXPECT_EQ(RiffFormType(Bytes(image.substr(0, 11))), 0u);
}

TEST(WaveReader, RefusesImagesItCannotTrust) {
    const std::string format = Chunk("fmt ", Format());
    const std::string data = Chunk("data", kSamples);
    struct Case {
        const char* what;
        std::string image;
    };
    // Each case spoils one thing, so that no other check can be the one refusing it. A length of
    // 0xFFFFFFF8 plus the 8 header bytes would wrap to 0 in 32 bits and seem to fit. In the case
    // where N ends early, N is 4 + 26 + 8 = 38, which takes in the data chunk's header but none of
    // its samples.
    const Case cases[] = {
        {"not RIFF", "RIFX" + Riff(format + data).substr(4)},
        {"not WAVE", Riff(format + data, std::nullopt, "AVI ")},
        {"no format chunk", Riff(data)},
        {"no data chunk", Riff(format)},
        {"empty data", Riff(format + Chunk("data", ""))},
        {"format shorter than 16 bytes", Riff(Chunk("fmt ", Format().substr(0, 14)) + data)},
        {"not PCM", Riff(Chunk("fmt ", Format(3)) + data)},
        {"no channels", Riff(Chunk("fmt ", Format(1, 0, 11025, 1)) + data)},
        {"rate 0", Riff(Chunk("fmt ", Format(1, 1, 0)) + data)},
        {"alignment 0", Riff(Chunk("fmt ", Format(1, 1, 11025, 0)) + data)},
        {"12-bit samples", Riff(Chunk("fmt ", Format(1, 1, 11025, 2, 12)) + data)},
        {"data longer than the image", Riff(format + Chunk("data", kSamples, 4000))},
        {"data length near 2^32", Riff(format + Chunk("data", kSamples, 0xFFFFFFF8u))},
        {"a chunk before them near 2^32", Riff(Chunk("junk", "ab", 0xFFFFFFF0u) + format + data)},
        {"N ends before the data", Riff(format + data, 4 + uint32_t(format.size()) + 8)},
        {"only a header", Riff("")},
    };
    for (const Case& c : cases) {
        WaveData wave;
        EXPECT_FALSE(ParseWave(Bytes(c.image), wave)) << c.what;
        EXPECT_TRUE(wave.samples.empty()) << c.what;
    }
}

TEST(WaveReader, ChunkWalkStopsAtTheEndOfTheImage) {
    std::vector<uint8_t> data;
    // N claims far more than the image holds: the walk ends at the image's end.
    const std::string image = Riff(Chunk("fmt ", Format()), 0x7FFFFFFF);
    EXPECT_TRUE(RiffReadChunk(Bytes(image), kFormatChunk, data));
    EXPECT_EQ(data.size(), 18u);
    EXPECT_FALSE(RiffReadChunk(Bytes(image), kDataChunk, data));
    // The vector still held the 18 format bytes from the call before, so a failed search has to
    // empty it.
    EXPECT_TRUE(data.empty());
    // Sixteen bytes are the 12 of the RIFF header and a chunk's name, without the chunk's length.
    EXPECT_FALSE(RiffReadChunk(Bytes(image.substr(0, 16)), kFormatChunk, data));
}

// Each broken section at set-up: its boxes, that effect silent, the others loaded.
class BrokenWave : public SoundTest {};

TEST_F(BrokenWave, ShowsItsBoxesAndLeavesThatEffectSilent) {
    const std::string good = EffectWaveBytes("ow");
    std::string shortN = good, hugeN = good, pastN = good;
    // N is 3, too small even for the four bytes of the form type that it has to count.
    shortN[4] = 3, shortN[5] = shortN[6] = shortN[7] = 0;
    hugeN[4] = hugeN[5] = hugeN[6] = hugeN[7] = char(0xFC);
    const uint32_t past = uint32_t(good.size());  // 8 bytes more than the section holds
    for (int i = 0; i < 4; ++i)
        pastN[4 + i] = char((past >> (8 * i)) & 0xFF);
    struct Case {
        const char* what;
        std::optional<std::string> bytes;  // none: no section
        const char* box;
    };
    // The boxes tell two stages apart: a bad N or a cut header fails while the image is read,
    // whereas an image with a sound N reaches the parser and is refused there as bogus.
    const Case cases[] = {
        {"missing section", std::nullopt, "ow.wav not found in WORLD.VLT!"},
        {"shorter than its header", std::string("RIFF\x04", 5), "Error reading wave data"},
        {"N below 4", shortN, "Error reading wave data"},
        {"N near 2^32", hugeN, "Error reading wave data"},
        {"N past the section", pastN, "Error reading wave data"},
        {"a chunk past the image", Riff(Chunk("fmt ", Format()) + Chunk("data", kSamples, 99)),
         "Bogus wave data"},
        {"format not PCM", Riff(Chunk("fmt ", Format(2)) + Chunk("data", kSamples)),
         "Bogus wave data"},
        {"no data", Riff(Chunk("fmt ", Format())), "Bogus wave data"},
    };
    // SDL's dummy driver needs no sound hardware. The variable must be set before the sound system
    // opens its audio.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (const Case& c : cases) {
        GameWorld world = MakeWorld();
        if (c.bytes) {
            world.waveBytes["ow"] = *c.bytes;
        } else {
            world.omittedWaves = {"ow"};
        }
        ReplaceWorld(world);
        boxes_.clear();
        // Destroys the old system before the new one is built; assigning alone would construct the
        // second while the first was still alive.
        sound_.reset();
        sound_ = std::make_unique<CSoundSystem>();
        ASSERT_TRUE(sound_->SoundOn()) << c.what;
        EXPECT_EQ(boxes_, (std::vector<std::string>{c.box, "can't load sound effect  : ow"}))
            << c.what;
        for (int32_t id = 0; id < kSoundEffectCount; ++id)
            EXPECT_EQ(sound_->EffectLoaded(SoundEffectId(id)), id != SFX_OW) << c.what;
        // Asking for the effect that failed to load must not move the ring index on.
        sound_->PlayOwAt(0, 0, 0);
        EXPECT_EQ(sound_->RingIndex(), 0) << c.what;
    }
}

}  // namespace
