/*
 * Turns what the mixer writes into numbers that tests can compare. Start points SDL at an output
 * file and brings the sound system up, WaitSilent polls the channels until the effects have ended,
 * and Stop closes the device and parses the file, so the three run in that order. RecordPooled
 * chains them for one effect, and Scaled predicts the same recording at a lower volume.
 */
#include "audio_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/message_box.h"

namespace {

const char* const kOutput = "mixed.raw";

// Scaling can turn quiet edge samples into 0, while a Recording starts and ends on a non-zero one,
// so both ends must be cut before comparing. Zeros in the middle stay.
std::vector<int> Trimmed(std::vector<int> v) {
    while (!v.empty() && v.back() == 0)
        v.pop_back();
    size_t first = 0;
    while (first < v.size() && v[first] == 0)
        ++first;
    v.erase(v.begin(), v.begin() + ptrdiff_t(first));
    return v;
}

}  // namespace

// The sum is 64-bit because one sample can add 128 * 128 = 16384, and 131072 of those would
// overflow an int.
int64_t Recording::Energy() const {
    int64_t sum = 0;
    for (const int d : deviations)
        sum += int64_t(d) * d;
    return sum;
}

std::vector<int> Scaled(const std::vector<int>& full, int channelVolume) {
    std::vector<int> out;
    out.reserve(full.size());
    for (const int d : full)
        out.push_back(d * channelVolume / 128);
    return Trimmed(std::move(out));
}

void SoundTest::SetUp() {
    GamePlayerTest::SetUp();
    platform::SetHeadlessMessageAnswer([this](std::string_view text, platform::MessageButtons) {
        boxes_.emplace_back(text);
        return platform::MessageAnswer::Ok;
    });
}

void SoundTest::TearDown() {
    // The system goes first, while the box handler and the document of the base fixture are still
    // in place for its destructor.
    sound_.reset();
    platform::SetHeadlessMessageAnswer({});
    GamePlayerTest::TearDown();
}

void SoundTest::Start() {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", kOutput, 1);
    // One millisecond per 512-frame buffer: about 45 times real time.
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    if (sound_) {
        sound_->InitSound();
    } else {
        sound_ = std::make_unique<CSoundSystem>();
    }
}

bool SoundTest::WaitSilent(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    const auto busy = [this] {
        const platform::SoundDevice* device = sound_->Device();
        // With no device nothing can be playing, so the wait succeeds at once.
        if (!device) return false;
        for (int c = 0; c < device->ChannelCount(); ++c)
            if (device->Playing(c)) return true;
        return false;
    };
    while (busy()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The buffer being mixed reaches the file with the next one.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
}

Recording SoundTest::Stop() {
    sound_->ReleaseSound();
    std::ifstream in(kOutput, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    Recording r;
    // These start values mean nothing was found. Bytes 128, 130, 128, 126, 128 move them to 1 and
    // 3, giving deviations 2, 0, -2 and one silent byte after.
    size_t first = bytes.size(), last = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == 128) continue;
        first = std::min(first, i);
        last = i;
    }
    // An absent, empty or wholly silent file leaves here. For an empty one the subtraction for
    // silentAfter would wrap around.
    if (first == bytes.size()) return r;
    for (size_t i = first; i <= last; ++i)
        r.deviations.push_back(int(bytes[i]) - 128);
    r.silentAfter = bytes.size() - last - 1;
    return r;
}

Recording SoundTest::RecordPooled(SoundEffectId id, int32_t volume) {
    Start();
    sound_->PlayPooled(id, volume);
    EXPECT_TRUE(WaitSilent());
    return Stop();
}

void SoundTest::ReplaceWorld(const GameWorld& world) {
    // The finished file takes over the name in one step, so the old contents are never
    // overwritten.
    WriteGameWorld("next.vlt", world);
    std::filesystem::rename("next.vlt", "WORLD.VLT");
}

void SoundTest::WriteTuneFile() {
    WriteOneSecondTune("v.mid");
}
