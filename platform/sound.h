// Sound output: one device mixing 8-bit stereo at 11025 Hz on numbered channels, and sounds
// converted once into the device's format that any channel can play.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace platform {

// The format of a sound's samples as a wave file states it.
struct SoundFormat {
    uint16_t formatTag = 0;  // 1: integer PCM
    uint16_t channels = 0;
    uint32_t samplesPerSecond = 0;
    uint32_t bytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};

// True when samples of this format can be converted for the device: integer PCM of 8 or 16
// bits, 1 or 2 channels, a rate and whole frames.
bool SoundFormatPlayable(const SoundFormat& format);

// Samples ready for the device; channels share it while it lives.
class Sound {
  public:
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

  private:
    friend class SoundDevice;
    struct Native;
    explicit Sound(std::unique_ptr<Native> native);
    std::unique_ptr<Native> native_;
};

// Hundredths of a decibel (0 and below) as a channel volume 0..128: gain 10^(v/2000), rounded.
int ChannelVolume(int32_t hundredthsOfDecibel);

class SoundDevice {
  public:
    static constexpr int kRate = 11025;
    static constexpr int kChannels = 2;

    // The device with that many channels, or null when there is none (no driver, busy).
    static std::unique_ptr<SoundDevice> Open(int channels);
    ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    // The samples converted into the device's format; null when they cannot be.
    std::unique_ptr<Sound> Convert(const SoundFormat& format, std::span<const uint8_t> samples);
    // Plays the sound once on the channel from its start, cutting what the channel played.
    void Play(int channel, const Sound& sound, int32_t hundredthsOfDecibel);
    // The volume of what the channel plays now.
    void SetVolume(int channel, int32_t hundredthsOfDecibel);
    bool Playing(int channel) const;
    int ChannelCount() const { return channels_; }

  private:
    explicit SoundDevice(int channels) : channels_(channels) {}
    int channels_;
};

}  // namespace platform
