// The game's one pseudo-random generator: the run-time library's linear congruential rand with
// its 0..32767 range, so every draw gives the same values on every platform. Seeded from the
// time of day at start-up and with fixed seeds in tests.
#pragma once

#include <cstdint>

inline constexpr int32_t kRandMax = 32767;

void SeedRandom(uint32_t seed);
int32_t Rand();  // 0..kRandMax
