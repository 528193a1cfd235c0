// RIFF "WAVE" images as the world archive's ".wav" sections hold them: the "RIFF" tag, the
// count N of the bytes after it, the form type, then chunks (id, length n, n bytes, a pad byte
// when n is odd) up to offset N + 8. Every read stays inside the image it is given.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/sound.h"

constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

constexpr uint32_t kRiffTag = FourCC('R', 'I', 'F', 'F');
constexpr uint32_t kWaveForm = FourCC('W', 'A', 'V', 'E');
constexpr uint32_t kFormatChunk = FourCC('f', 'm', 't', ' ');
constexpr uint32_t kDataChunk = FourCC('d', 'a', 't', 'a');
constexpr uint32_t kRiffHeaderBytes = 12;
constexpr uint32_t kWaveFormatBytes = 16;  // the fields the format chunk must hold

// The form type, or 0 when the image does not start with "RIFF" and a whole header.
uint32_t RiffFormType(std::span<const uint8_t> image);

// A copy of the first chunk with the id among the chunks that lie wholly inside both the
// image and its declared N + 8 bytes; the walk ends at the first chunk that does not. Empty
// and false when there is no such chunk.
bool RiffReadChunk(std::span<const uint8_t> image, uint32_t id, std::vector<uint8_t>& data);

struct WaveData {
    platform::SoundFormat format;
    std::vector<uint8_t> samples;
};

// True for a "WAVE" image with a format chunk of at least 16 bytes describing samples the
// mixer can convert, and a non-empty data chunk.
bool ParseWave(std::span<const uint8_t> image, WaveData& wave);
