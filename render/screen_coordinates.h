// Screen coordinates are signed 16.16 fixed-point pixels (kFixedOne is one pixel), (0, 0) the
// top-left pixel, x to the right and y down.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

constexpr int32_t kFixedOne = 65536;
constexpr float kFixedToPixel = 1.0f / kFixedOne;

// Whole results are kept within this bound so that points far off the screen convert without
// undefined behaviour and leave room for the arithmetic of their users.
constexpr int32_t kScreenLimit = 1 << 30;

// The nearest integer (halves upward), clamped to +-kScreenLimit; NaN gives 0.
inline int32_t RoundToInt(float value) {
    if (!(value == value)) return 0;
    const float rounded = std::floor(value + 0.5f);
    if (rounded >= static_cast<float>(kScreenLimit)) return kScreenLimit;
    if (rounded <= -static_cast<float>(kScreenLimit)) return -kScreenLimit;
    return static_cast<int32_t>(rounded);
}

// A 64-bit step or position held to the int32 range.
inline int32_t Clamp32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}
