// The RIFF "WAVE" image of 8-bit PCM samples, as the sound module reads it from an archive
// section: a "fmt " chunk holding a complete WAVEFORMATEX and a "data" chunk of the samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WaveFormat {
    uint16_t channels = 1;
    uint32_t samplesPerSecond = 11025;
};

// Unsigned 8-bit samples, channels interleaved; silence is 128. Throws WriteError when there are
// no samples, when they do not fill whole frames, or when the format is out of range.
std::string WaveFileBytes(const WaveFormat& format, const std::vector<uint8_t>& samples);
