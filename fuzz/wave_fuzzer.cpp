// Treats its input as the RIFF image of a ".wav" section: the form type, the chunk walk for
// each chunk the sound module reads, and the whole wave.
#include <cstdint>
#include <span>
#include <vector>

#include "audio/wave_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> image(data, size);
    RiffFormType(image);
    std::vector<uint8_t> chunk;
    for (const uint32_t id : {kFormatChunk, kDataChunk, FourCC('L', 'I', 'S', 'T')}) {
        if (RiffReadChunk(image, id, chunk) && chunk.size() + 20 > size) __builtin_trap();
    }
    WaveData wave;
    if (ParseWave(image, wave)) {
        if (wave.samples.empty() || wave.samples.size() + 36 > size ||
            !platform::SoundFormatPlayable(wave.format)) {
            __builtin_trap();
        }
    }
    return 0;
}
