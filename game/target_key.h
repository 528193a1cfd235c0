// What a homing weapon aims at: a 64-bit key, sent as two 32-bit halves, low half first.
#pragma once

#include <cstdint>

// 0 is no target; an alien's key holds its object id in the low half, a player's its session
// id in the high half.
using TargetKey = uint64_t;

inline constexpr TargetKey AlienTargetKey(uint32_t objectId) {
    return objectId;
}
inline constexpr TargetKey PlayerTargetKey(uint32_t playerId) {
    return TargetKey(playerId) << 32;
}
inline constexpr uint32_t KeyLow(TargetKey key) {
    return uint32_t(key);
}
inline constexpr uint32_t KeyHigh(TargetKey key) {
    return uint32_t(key >> 32);
}
