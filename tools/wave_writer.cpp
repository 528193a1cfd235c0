/*
 * Packs 8-bit samples into a complete RIFF "WAVE" image in memory. The arguments are checked
 * before a byte is written, then the chunks are appended front to back through the two
 * little-endian helpers, so each size field has to be computed before the data it covers.
 */
#include "wave_writer.h"

#include "archive_writer.h"

namespace {

constexpr uint16_t kPcmFormat = 1;
constexpr uint16_t kBitsPerSample = 8;
constexpr uint32_t kFormatBytes = 18;  // WAVEFORMATEX with its size-of-extra field

void Put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

}  // namespace

std::string WaveFileBytes(const WaveFormat& format, const std::vector<uint8_t>& samples) {
    if (format.channels < 1 || format.channels > 2) throw WriteError("wave: 1 or 2 channels");
    if (format.samplesPerSecond < 1000 || format.samplesPerSecond > 48000) {
        throw WriteError("wave: sample rate out of range");
    }
    if (samples.empty()) throw WriteError("wave: no samples");
    if (samples.size() % format.channels != 0) throw WriteError("wave: a frame is incomplete");
    // Keeps the sizes below, headers and pad byte included, within 32 bits.
    if (samples.size() > 0x7FFFFF00u) throw WriteError("wave: too many samples");

    const auto dataBytes = static_cast<uint32_t>(samples.size());
    const uint32_t pad = dataBytes & 1;
    const uint16_t blockAlign = format.channels * (kBitsPerSample / 8);

    std::string out;
    out.reserve(46 + dataBytes + pad);
    out += "RIFF";
    // Counts what follows this field. Three mono samples need a pad byte: 4 + 26 + 12 = 42, in a
    // file of 50 bytes.
    Put32(out, 4 + (8 + kFormatBytes) + (8 + dataBytes + pad));
    out += "WAVE";
    out += "fmt ";
    Put32(out, kFormatBytes);
    Put16(out, kPcmFormat);
    Put16(out, format.channels);
    Put32(out, format.samplesPerSecond);
    Put32(out, format.samplesPerSecond * blockAlign);
    Put16(out, blockAlign);
    Put16(out, kBitsPerSample);
    Put16(out, 0);
    out += "data";
    // The pad byte is left out here, though the RIFF size counts it.
    Put32(out, dataBytes);
    out.append(reinterpret_cast<const char*>(samples.data()), samples.size());
    if (pad) out.push_back('\0');
    return out;
}
