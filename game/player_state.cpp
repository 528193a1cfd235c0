/*
 * Sets up a player's starting state and turns states into wire blocks and back. Both directions
 * must handle the fields in the same order, since the block carries no tags: 4 + 4 + 64 + 12 + 12
 * + 4 = 100 bytes.
 */
#include "game/player_state.h"

#include "game/wire_bytes.h"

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
    // Filled in place of the caller's state, so that a bad number halfway through cannot leave it
    // half replaced.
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
