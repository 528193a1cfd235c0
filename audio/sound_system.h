// The sound module: the game's thirteen effects loaded from WORLD.VLT's ".wav" sections,
// played at fixed volumes from their own channels or, placed in the world, through a ring of
// eight channels at a volume falling with the distance from the local craft; and the tune.
// It listens to the game's sound events while it exists.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "audio/wave_reader.h"
#include "game/sound_events.h"
#include "platform/sound.h"

enum SoundEffectId : int32_t {
    SFX_GUNS = 0,
    SFX_CHAINGUN = 1,
    SFX_LAUNCH = 2,
    SFX_MISSEXPL = 3,
    SFX_OW = 4,
    SFX_SCREAM = 5,
    SFX_MISSFIRE = 6,
    SFX_PLAYGAME = 7,
    SFX_PLAYDEAD = 8,
    SFX_CHANGWPN = 9,
    SFX_THUD = 10,  // loaded, never played
    SFX_NOTIFY = 11,
    SFX_LOCK = 12,
};
constexpr int32_t kSoundEffectCount = 13;

// The effect names by id, closed by a null entry.
extern const char* const szSoundEffects[kSoundEffectCount + 1];

// Volumes in hundredths of a decibel.
constexpr int32_t kLaunchVolume = -300;
constexpr int32_t kGunsVolume = -800;
// Placed sounds at this distance (bias included) or farther are not played.
constexpr float kSilentDistance = 5000.0f;
constexpr int32_t kVoiceRingSize = 8;

class CSoundSystem : public SoundEvents {
  public:
    // Sets up the sound (InitSound) and listens to the game's sound events.
    CSoundSystem();
    ~CSoundSystem() override;
    CSoundSystem(const CSoundSystem&) = delete;
    CSoundSystem& operator=(const CSoundSystem&) = delete;

    // Opens the device, loads every effect and starts the tune; nothing while sound is on. No
    // device leaves sound off without a word; an archive that cannot be opened or closed ends
    // the program.
    void InitSound();
    // Stops the tune and drops the effects and the device; InitSound may follow.
    void ReleaseSound();
    // The tune played to its end: play it again.
    void RestartMusic();
    bool SoundOn() const { return device_ != nullptr; }
    bool EffectLoaded(SoundEffectId id) const;

    // A placed sound at the volume on the next channel of the ring, cutting what it played.
    void PlayPooled(SoundEffectId id, int32_t volume);

    void PlayGameStart() override;
    void PlayPlayerDead() override;
    void PlayChangeWeapon() override;
    void PlayNotify() override;
    void PlayLock() override;
    void PlayLaunch() override;
    void PlayGuns() override;
    void PlayMissFire(float level) override;
    void PlayMissileExplosionAt(float x, float y, float z, float loudness) override;
    void PlayChaingunAt(float x, float y, float z) override;
    void PlayGunsAt(float x, float y, float z) override;
    void PlayScreamAt(float x, float y, float z) override;
    void PlayOwAt(float x, float y, float z) override;

    // The channel each effect plays on at a fixed volume; the ring's channels follow them.
    static constexpr int EffectChannel(SoundEffectId id) { return int(id); }
    static constexpr int RingChannel(int slot) { return kSoundEffectCount + slot; }
    const platform::SoundDevice* Device() const { return device_.get(); }
    // The ring slot the next placed sound takes.
    int32_t RingIndex() const { return ringIndex_; }

  private:
    void PlayFixed(SoundEffectId id, int32_t volume);
    void PlayAt(SoundEffectId id, float x, float y, float z, float bias);

    std::unique_ptr<platform::SoundDevice> device_;
    std::array<std::unique_ptr<platform::Sound>, kSoundEffectCount> effects_;
    int32_t ringIndex_ = 0;
};

// The one sound module while the view has it, else null.
extern CSoundSystem* TheSoundSystem;

// Reads the effect's section NAME.wav of the open archive; every failure shows its box and
// answers false.
bool LoadWave(std::string_view name, WaveData& wave);
