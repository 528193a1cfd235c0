// Four floats or four int32s in one SSE register, and RoundToInt lane by lane, for code that
// gives each lane the arithmetic its scalar form would.
#pragma once

#include <xmmintrin.h>
#include <cstdint>

#include "render/screen_coordinates.h"

using Float4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));

inline Float4 LoadFloat4(const float* p) {
    Float4 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// The lanes that are true (all bits set) in a comparison's result, as bits 0..3.
inline int32_t LaneMask(Int4 condition) {
    return _mm_movemask_ps(reinterpret_cast<__m128>(condition));
}

// RoundToInt of every lane: in the register while all lie within the rounding's limit, else one
// at a time.
inline Int4 RoundToIntLanes(Float4 values) {
    constexpr auto kLimit = static_cast<float>(kScreenLimit);
    const Float4 half = values + 0.5f;
    const Int4 magnitude = reinterpret_cast<Int4>(half) & 0x7FFFFFFF;
    const Int4 within = reinterpret_cast<Float4>(magnitude) < kLimit;  // false for NaN
    if (LaneMask(within) != 0xF) {
        return Int4{RoundToInt(values[0]), RoundToInt(values[1]), RoundToInt(values[2]),
                    RoundToInt(values[3])};
    }
    const Int4 truncated = __builtin_convertvector(half, Int4);
    // A true comparison is -1 in its lane: one down where the truncation went up.
    return truncated + (__builtin_convertvector(truncated, Float4) > half);
}
