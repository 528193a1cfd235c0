// Little-endian fields of the records the game sends to its peers, written and read in place.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

inline void Put32(uint8_t*& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        *out++ = uint8_t(value >> (8 * i));
}

inline uint32_t Get32(const uint8_t*& in) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(*in++) << (8 * i);
    return value;
}

inline void PutFloats(uint8_t*& out, const float* values, int count) {
    for (int i = 0; i < count; ++i)
        Put32(out, std::bit_cast<uint32_t>(values[i]));
}

// False at the first number that is not finite.
inline bool GetFloats(const uint8_t*& in, float* values, int count) {
    for (int i = 0; i < count; ++i) {
        values[i] = std::bit_cast<float>(Get32(in));
        if (!std::isfinite(values[i])) return false;
    }
    return true;
}
