#include "platform/sound.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace platform {

struct Sound::Native {
    std::vector<uint8_t> samples;  // the chunk points into them
    Mix_Chunk* chunk = nullptr;
};

Sound::Sound(std::unique_ptr<Native> native) : native_(std::move(native)) {}

Sound::~Sound() {
    // Freeing the chunk first halts every channel still playing it.
    if (native_->chunk) Mix_FreeChunk(native_->chunk);
}

bool SoundFormatPlayable(const SoundFormat& format) {
    const bool bits = format.bitsPerSample == 8 || format.bitsPerSample == 16;
    return format.formatTag == 1 && bits && (format.channels == 1 || format.channels == 2) &&
           format.samplesPerSecond > 0 &&
           format.blockAlign == format.channels * (format.bitsPerSample / 8);
}

int ChannelVolume(int32_t hundredthsOfDecibel) {
    const double decibels = double(std::min(hundredthsOfDecibel, 0)) / 100.0;
    const double gain = std::pow(10.0, decibels / 20.0);
    return std::clamp(int(std::lround(gain * MIX_MAX_VOLUME)), 0, MIX_MAX_VOLUME);
}

std::unique_ptr<SoundDevice> SoundDevice::Open(int channels) {
    // The tunes play through FluidSynth with the GM soundfont unless the user names another.
    // Timidity is kept out (pointed at a configuration that does not exist), so that a tune
    // sounds the same on every machine, whatever instrument set it may have.
    setenv("SDL_SOUNDFONTS", "/usr/share/sounds/sf2/TimGM6mb.sf2", 0);
    Mix_SetTimidityCfg("/nonexistent/timidity.cfg");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    // A small buffer keeps an effect close to the moment the game asks for it.
    if (Mix_OpenAudioDevice(kRate, AUDIO_U8, kChannels, 512, nullptr, 0) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    Mix_AllocateChannels(channels);
    Mix_Volume(-1, MIX_MAX_VOLUME);
    return std::unique_ptr<SoundDevice>(new SoundDevice(channels));
}

SoundDevice::~SoundDevice() {
    Mix_HaltChannel(-1);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

namespace {

// The samples in the format, at the rate and in the channels given; false when SDL cannot.
bool ConvertSamples(const SoundFormat& format, std::span<const uint8_t> samples, SDL_AudioFormat to,
                    int channels, int rate, std::vector<uint8_t>& out) {
    SDL_AudioCVT cvt;
    const SDL_AudioFormat from = format.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    if (SDL_BuildAudioCVT(&cvt, from, Uint8(format.channels), int(format.samplesPerSecond), to,
                          Uint8(channels), rate) < 0) {
        return false;
    }
    const int multiple = std::max(cvt.len_mult, 1);
    if (samples.size() > size_t(INT32_MAX / multiple)) return false;
    out.assign(samples.size() * size_t(multiple), 0);
    std::copy(samples.begin(), samples.end(), out.begin());
    if (!cvt.needed) {
        out.resize(samples.size());
        return true;
    }
    cvt.len = int(samples.size());
    cvt.buf = out.data();
    if (SDL_ConvertAudio(&cvt) != 0) return false;
    out.resize(size_t(cvt.len_cvt));
    return true;
}

}  // namespace

std::unique_ptr<Sound> SoundDevice::Convert(const SoundFormat& format,
                                            std::span<const uint8_t> samples) {
    if (!SoundFormatPlayable(format)) return nullptr;
    samples = samples.first(samples.size() - samples.size() % format.blockAlign);
    if (samples.empty()) return nullptr;
    int rate = 0, channels = 0;
    Uint16 deviceFormat = 0;
    if (!Mix_QuerySpec(&rate, &deviceFormat, &channels)) return nullptr;
    auto native = std::make_unique<Sound::Native>();
    if (deviceFormat == AUDIO_U8) {
        // SDL's own way to 8 bits puts silence at 127; through 16 bits and rounding here, 8-bit
        // samples come out as they went in.
        std::vector<uint8_t> wide;
        if (!ConvertSamples(format, samples, AUDIO_S16SYS, channels, rate, wide)) return nullptr;
        native->samples.resize(wide.size() / 2);
        for (size_t i = 0; i < native->samples.size(); ++i) {
            int16_t sample;
            std::memcpy(&sample, &wide[2 * i], 2);
            native->samples[i] = uint8_t(std::min((int32_t(sample) + 128) >> 8, 127) + 128);
        }
    } else if (!ConvertSamples(format, samples, deviceFormat, channels, rate, native->samples)) {
        return nullptr;
    }
    const size_t frameBytes = size_t(channels) * (SDL_AUDIO_BITSIZE(deviceFormat) / 8);
    native->samples.resize(native->samples.size() - native->samples.size() % frameBytes);
    if (native->samples.empty()) return nullptr;
    native->chunk = Mix_QuickLoad_RAW(native->samples.data(), Uint32(native->samples.size()));
    if (!native->chunk) return nullptr;
    return std::unique_ptr<Sound>(new Sound(std::move(native)));
}

void SoundDevice::Play(int channel, const Sound& sound, int32_t hundredthsOfDecibel) {
    if (channel < 0 || channel >= channels_) return;
    Mix_HaltChannel(channel);
    Mix_Volume(channel, ChannelVolume(hundredthsOfDecibel));
    Mix_PlayChannel(channel, sound.native_->chunk, 0);
}

void SoundDevice::SetVolume(int channel, int32_t hundredthsOfDecibel) {
    if (channel >= 0 && channel < channels_)
        Mix_Volume(channel, ChannelVolume(hundredthsOfDecibel));
}

bool SoundDevice::Playing(int channel) const {
    return channel >= 0 && channel < channels_ && Mix_Playing(channel) != 0;
}

}  // namespace platform
