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

// The nearest integer (halves upward), clamped to +-kScreenLimit; NaN gives 0. Written without
// std::floor, which is a slow sequence on processors without a rounding instruction: beyond
// 2^23 every float is whole, so truncating and stepping down below zero gives the floor. Values
// within the limit, nearly all of them, take one test before the truncation.
inline int32_t RoundToInt(float value) {
    constexpr float kLimit = static_cast<float>(kScreenLimit);
    const float half = value + 0.5f;
    if (std::fabs(half) < kLimit) {
        const auto truncated = static_cast<int32_t>(half);
        return truncated - (static_cast<float>(truncated) > half ? 1 : 0);
    }
    if (half != half) return 0;
    return half < 0 ? -kScreenLimit : kScreenLimit;
}

// A 64-bit step or position held to the int32 range.
inline int32_t Clamp32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}
