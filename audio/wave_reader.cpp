/*
 * Picks a wave image apart in memory. ParseWave checks the form type, then has RiffReadChunk walk
 * the chunks from the start once for the format and once for the samples, so their order does not
 * matter. Numbers are put together low byte first, whatever the host's byte order or the data's
 * alignment.
 */
#include "audio/wave_reader.h"

#include <algorithm>

namespace {

// The caller must know that four bytes exist at the offset.
uint32_t Read32(std::span<const uint8_t> bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

uint16_t Read16(std::span<const uint8_t> bytes, size_t at) {
    return uint16_t(bytes[at] | bytes[at + 1] << 8);
}

}  // namespace

uint32_t RiffFormType(std::span<const uint8_t> image) {
    if (image.size() < kRiffHeaderBytes || Read32(image, 0) != kRiffTag) return 0;
    return Read32(image, 8);
}

bool RiffReadChunk(std::span<const uint8_t> image, uint32_t id, std::vector<uint8_t>& data) {
    data.clear();
    if (image.size() < kRiffHeaderBytes || Read32(image, 0) != kRiffTag) return false;
    // 64-bit offsets: a length near 2^32 cannot wrap round to an earlier chunk.
    const uint64_t end = std::min<uint64_t>(uint64_t(Read32(image, 4)) + 8, image.size());
    uint64_t at = kRiffHeaderBytes;
    while (at + 8 <= end) {
        const uint32_t chunk = Read32(image, size_t(at));
        const uint64_t length = Read32(image, size_t(at + 4));
        if (at + 8 + length > end) return false;
        if (chunk == id) {
            const auto first = image.begin() + ptrdiff_t(at + 8);
            data.assign(first, first + ptrdiff_t(length));
            return true;
        }
        // A chunk of 5 bytes moves the walk on by 8 + 5 + 1 = 14.
        at += 8 + length + (length & 1);
    }
    return false;
}

bool ParseWave(std::span<const uint8_t> image, WaveData& wave) {
    // Cleared first and filled only at the end, so a failure leaves it empty.
    wave = {};
    if (RiffFormType(image) != kWaveForm) return false;
    std::vector<uint8_t> format;
    if (!RiffReadChunk(image, kFormatChunk, format) || format.size() < kWaveFormatBytes) {
        return false;
    }
    platform::SoundFormat parsed;
    parsed.formatTag = Read16(format, 0);
    parsed.channels = Read16(format, 2);
    parsed.samplesPerSecond = Read32(format, 4);
    parsed.bytesPerSecond = Read32(format, 8);
    parsed.blockAlign = Read16(format, 12);
    parsed.bitsPerSample = Read16(format, 14);
    // Tested before the samples are copied, so an unplayable format costs no copy.
    if (!platform::SoundFormatPlayable(parsed)) return false;
    std::vector<uint8_t> samples;
    if (!RiffReadChunk(image, kDataChunk, samples) || samples.empty()) return false;
    wave.format = parsed;
    wave.samples = std::move(samples);
    return true;
}
