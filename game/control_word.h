// The ControlWord: six signed 4-bit fields (-8..7) of a player's controls; bits 24..31 are 0.
#pragma once

#include <cstdint>

enum class ControlField : int32_t {
    Lateral = 0,   // slide along the right axis
    Vertical = 4,  // slide along the up axis
    Thrust = 8,    // along the forward axis
    Pitch = 12,    // about the right axis
    Yaw = 16,      // about the up axis
    Roll = 20,     // about the forward axis
};

inline int32_t GetControl(int32_t word, ControlField field) {
    const int32_t nibble = (word >> int32_t(field)) & 0xF;
    return nibble >= 8 ? nibble - 16 : nibble;
}

// The value is kept to its field's four bits.
inline int32_t SetControl(int32_t word, ControlField field, int32_t value) {
    const int32_t shift = int32_t(field);
    return int32_t((uint32_t(word) & ~(0xFu << shift)) | ((uint32_t(value) & 0xFu) << shift));
}
