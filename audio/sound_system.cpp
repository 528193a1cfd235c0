/*
 * Turns game events into mixer calls. InitSound opens the device and converts the archive's waves
 * into effects, calling LoadWave between OpenArchive and CloseArchive because it reads from the
 * open archive. The play methods then take one of two paths: PlayFixed uses the effect's own
 * channel, while PlayAt turns distance into volume and hands over to PlayPooled's ring. Both paths
 * stay silent without a device or when the effect did not load.
 */
#include "audio/sound_system.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "audio/music.h"
#include "engine/world_archive.h"
#include "game/direct_player.h"
#include "game/fatal_error.h"
#include "game/game_document.h"
#include "platform/file_lookup.h"
#include "platform/message_box.h"

CSoundSystem* TheSoundSystem = nullptr;

const char* const szSoundEffects[kSoundEffectCount + 1] = {
    "guns",     "chaingun", "launch",   "missexpl", "ow",     "scream", "missfire",
    "playgame", "playdead", "changwpn", "thud",     "notify", "lock",   nullptr,
};

namespace {

// 13 + 8 = 21 channels: 0 to 12 belong to the effects, 13 to 20 to the ring.
constexpr int kChannels = kSoundEffectCount + kVoiceRingSize;

void Warn(std::string_view text) {
    platform::MessageBox(text, platform::MessageIcon::Exclamation, platform::MessageButtons::Ok);
}

// The bytes from the section's start to the next section's, or to the end of the data.
int64_t SectionLength(const char* name) {
    const int64_t start = GetSectionOffset(name);
    if (start < 0) return -1;
    int64_t end = ArchiveDataEnd();
    // Relies on no order among the entries: the nearest offset above the start wins. With sections
    // at 100, 900 and 400, the one at 100 is 300 bytes long.
    for (int32_t i = 0; i < ArchiveEntryCount(); ++i) {
        const int64_t offset = ArchiveEntryAt(i)->offset;
        if (offset > start && offset < end) end = offset;
    }
    return std::max<int64_t>(end - start, 0);
}

}  // namespace

bool LoadWave(std::string_view name, WaveData& wave) {
    const std::string section = std::string(name) + ".wav";
    if (!OpenSection(section.c_str())) {
        Warn(section + " not found in WORLD.VLT!");
        return false;
    }
    // Only the header is read at first, since it holds the length of the rest.
    std::vector<uint8_t> image(kRiffHeaderBytes);
    if (!ReadBytes(image.data(), int32_t(image.size()))) {
        Warn("Error reading wave data");
        CloseSection();
        return false;
    }
    // The image is as long as its header says, which must be the form type at least and may
    // not run past the section.
    const uint64_t declared = uint64_t(image[4]) | uint64_t(image[5]) << 8 |
                              uint64_t(image[6]) << 16 | uint64_t(image[7]) << 24;
    const int64_t available = SectionLength(section.c_str());
    // Checked before the resize, so a damaged count cannot ask for gigabytes; a count below 4
    // would also wrap the subtraction in the second read. A SectionLength of -1 fails here too.
    if (declared < 4 || int64_t(declared + 8) > available) {
        Warn("Error reading wave data");
        CloseSection();
        return false;
    }
    // A declared 36 makes an image of 44 bytes: the 12 already read and 32 more.
    image.resize(size_t(declared + 8));
    if (!ReadBytes(image.data() + kRiffHeaderBytes, int32_t(declared - 4))) {
        Warn("Error reading wave data");
        CloseSection();
        return false;
    }
    // The whole image is in memory now, so parsing needs no open section.
    CloseSection();
    if (!ParseWave(image, wave)) {
        Warn("Bogus wave data");
        return false;
    }
    return true;
}

CSoundSystem::CSoundSystem() {
    TheSoundSystem = this;
    // Registered even if no device opens; the play methods check for one themselves.
    SetSoundEvents(this);
    InitSound();
}

CSoundSystem::~CSoundSystem() {
    ReleaseSound();
    SetSoundEvents(nullptr);
    if (TheSoundSystem == this) TheSoundSystem = nullptr;
}

void CSoundSystem::InitSound() {
    if (device_) return;
    device_ = platform::SoundDevice::Open(kChannels);
    if (!device_) return;
    for (auto& effect : effects_)
        effect.reset();
    ringIndex_ = 0;
    const auto path = platform::FindFile("WORLD.VLT");
    if (!path || !OpenArchive(path->c_str())) {
        FatalError("Error reading data file (can not open stream)",
                   platform::MessageIcon::Exclamation);
    }
    for (int32_t id = 0; id < kSoundEffectCount; ++id) {
        const char* name = szSoundEffects[id];
        if (!name) {
            Warn("(sound) szSoundEffects has incorrect number of sounds");
            continue;
        }
        WaveData wave;
        if (name[0] && LoadWave(name, wave)) {
            effects_[size_t(id)] = device_->Convert(wave.format, wave.samples);
        }
        // Reached with a null slot when loading or conversion failed. A failed load has already
        // shown LoadWave's own box. The slot stays null, which silences this effect alone, and the
        // loop goes on.
        if (!effects_[size_t(id)]) Warn(std::string("can't load sound effect ") + " : " + name);
    }
    if (!CloseArchive()) {
        FatalError("Error reading data file (error closing stream)",
                   platform::MessageIcon::Exclamation);
    }
    // The result is ignored: the effects work without a tune.
    MusicPlay("v.mid");
}

void CSoundSystem::ReleaseSound() {
    MusicStop();
    // The sounds go before the device that mixes them.
    for (auto& effect : effects_)
        effect.reset();
    device_.reset();
}

void CSoundSystem::RestartMusic() {
    MusicReplay();
}

bool CSoundSystem::EffectLoaded(SoundEffectId id) const {
    // The range test comes first, as it guards the index into effects_.
    return id >= 0 && id < kSoundEffectCount && effects_[size_t(id)] != nullptr;
}

void CSoundSystem::PlayFixed(SoundEffectId id, int32_t volume) {
    if (!device_ || !EffectLoaded(id)) return;
    device_->Play(EffectChannel(id), *effects_[size_t(id)], volume);
}

void CSoundSystem::PlayPooled(SoundEffectId id, int32_t volume) {
    if (!device_ || !EffectLoaded(id)) return;
    const int channel = RingChannel(ringIndex_);
    // The mask wraps the index because the ring size is a power of two: after slot 7, (7 + 1) & 7
    // is 0. The index moves only for effects that are loaded, so a missing one uses up no slot.
    ringIndex_ = (ringIndex_ + 1) & (kVoiceRingSize - 1);
    device_->Play(channel, *effects_[size_t(id)], volume);
}

void CSoundSystem::PlayAt(SoundEffectId id, float x, float y, float z, float bias) {
    // Without a local craft there is no point to measure the distance from, so nothing plays.
    const CDirectPlayer* local = TheDocument ? TheDocument->LocalPlayer() : nullptr;
    if (!local) return;
    const float* m = local->State().matrix;
    // Elements 12 to 14 of the matrix are the craft's position.
    const float dx = x - m[12], dy = y - m[13], dz = z - m[14];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz) + bias;
    // Each unit of distance costs two hundredths of a decibel. A sound 300 away with a bias of 100
    // has d = 400 and plays at -800, or 8 dB down.
    if (d < kSilentDistance) PlayPooled(id, int32_t(-2.0f * d));
}

void CSoundSystem::PlayGameStart() {
    PlayFixed(SFX_PLAYGAME, 0);
}

void CSoundSystem::PlayPlayerDead() {
    PlayFixed(SFX_PLAYDEAD, 0);
}

void CSoundSystem::PlayChangeWeapon() {
    PlayFixed(SFX_CHANGWPN, 0);
}

void CSoundSystem::PlayNotify() {
    PlayFixed(SFX_NOTIFY, 0);
}

void CSoundSystem::PlayLock() {
    PlayFixed(SFX_LOCK, 0);
}

void CSoundSystem::PlayLaunch() {
    PlayFixed(SFX_LAUNCH, kLaunchVolume);
}

void CSoundSystem::PlayGuns() {
    PlayFixed(SFX_GUNS, kGunsVolume);
}

// The controls ask for the engine on every update, a few milliseconds apart: restarting it
// each time would replay only its fade-in. While it still sounds it keeps playing at the new
// level; once it has played out, the next call starts it again.
void CSoundSystem::PlayMissFire(float level) {
    // Level 1 gives 0, full volume; 0.5 gives -3000 and 0 gives -6000, 60 dB down.
    const int32_t volume = int32_t(level * 6000.0f - 6000.0f);
    const int channel = EffectChannel(SFX_MISSFIRE);
    if (device_ && device_->Playing(channel)) {
        device_->SetVolume(channel, volume);
        return;
    }
    PlayFixed(SFX_MISSFIRE, volume);
}

void CSoundSystem::PlayMissileExplosionAt(float x, float y, float z, float loudness) {
    // Loudness 1 adds no bias; 0.5 adds 50 units, making the blast 1 dB quieter at the same
    // distance.
    PlayAt(SFX_MISSEXPL, x, y, z, (1.0f - loudness) * 100.0f);
}

void CSoundSystem::PlayChaingunAt(float x, float y, float z) {
    // The bias takes off 2.3 dB and brings the silent distance in to 4885 units.
    PlayAt(SFX_CHAINGUN, x, y, z, 115.0f);
}

void CSoundSystem::PlayGunsAt(float x, float y, float z) {
    PlayAt(SFX_GUNS, x, y, z, 25.0f);
}

void CSoundSystem::PlayScreamAt(float x, float y, float z) {
    PlayAt(SFX_SCREAM, x, y, z, 1.0f);
}

void CSoundSystem::PlayOwAt(float x, float y, float z) {
    PlayAt(SFX_OW, x, y, z, 1.0f);
}
