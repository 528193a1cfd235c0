#include "game/player_state.h"

#include <bit>
#include <cmath>

namespace {

void Put32(uint8_t*& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        *out++ = uint8_t(value >> (8 * i));
}

uint32_t Get32(const uint8_t*& in) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(*in++) << (8 * i);
    return value;
}

void PutFloats(uint8_t*& out, const float* values, int count) {
    for (int i = 0; i < count; ++i)
        Put32(out, std::bit_cast<uint32_t>(values[i]));
}

bool GetFloats(const uint8_t*& in, float* values, int count) {
    for (int i = 0; i < count; ++i) {
        values[i] = std::bit_cast<float>(Get32(in));
        if (!std::isfinite(values[i])) return false;
    }
    return true;
}

}  // namespace

PlayerState InitialPlayerState() {
    PlayerState state;
    state.matrix[0] = state.matrix[5] = state.matrix[10] = state.matrix[15] = 1.0f;
    state.matrix[13] = -100.0f;
    state.radius = kCraftRadius;
    return state;
}

PlayerStateBytes EncodePlayerState(const PlayerState& state) {
    PlayerStateBytes bytes;
    uint8_t* out = bytes.data();
    Put32(out, state.stamp);
    Put32(out, uint32_t(state.control));
    PutFloats(out, state.matrix, 16);
    PutFloats(out, state.velocity, 3);
    PutFloats(out, state.spin, 3);
    PutFloats(out, &state.radius, 1);
    return bytes;
}

bool DecodePlayerState(const void* data, uint32_t size, PlayerState& state) {
    if (!data || size != kPlayerStateSize) return false;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    PlayerState read;
    read.stamp = Get32(in);
    read.control = int32_t(Get32(in));
    if (!GetFloats(in, read.matrix, 16) || !GetFloats(in, read.velocity, 3) ||
        !GetFloats(in, read.spin, 3) || !GetFloats(in, &read.radius, 1)) {
        return false;
    }
    state = read;
    return true;
}
