// The state a player publishes to its peers: exactly 100 bytes on the wire, little-endian.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint32_t kPlayerStateSize = 100;
inline constexpr float kCraftRadius = 15.0f;

struct PlayerState {
    uint32_t stamp = 0;     // the sender's clock in ms when it published the block
    int32_t control = 0;    // the ControlWord
    float matrix[16] = {};  // rows: right, up, forward axes (w 0), position (w 1)
    float velocity[3] = {};
    float spin[3] = {};  // about the right, up and forward axes
    float radius = 0;
};

using PlayerStateBytes = std::array<uint8_t, kPlayerStateSize>;

// Identity axes at (0, -100, 0), at rest, with the craft's radius.
PlayerState InitialPlayerState();

PlayerStateBytes EncodePlayerState(const PlayerState& state);
// False, with the state untouched, unless the block is exactly 100 bytes of finite numbers.
bool DecodePlayerState(const void* data, uint32_t size, PlayerState& state);
