// Four floats or four int32s in one SSE register, and RoundToInt lane by lane, for code that
// gives each lane the arithmetic its scalar form would.
#pragma once

#include <emmintrin.h>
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

// RoundToInt of each lane, one at a time: for the rare register with a value beyond the
// rounding's limit, or NaN. Kept out of line, and local to each file so that its callers know
// which registers it leaves alone.
[[gnu::noinline]] static inline Int4 RoundEachLane(Float4 values) {
    return Int4{RoundToInt(values[0]), RoundToInt(values[1]), RoundToInt(values[2]),
                RoundToInt(values[3])};
}

// True (all bits set) in the lanes whose value + 0.5 (half) lies within the rounding's limit;
// false for NaN.
[[gnu::always_inline]] inline Int4 WithinRoundingLimit(Float4 half) {
    constexpr auto kLimit = static_cast<float>(kScreenLimit);
    const Int4 magnitude = reinterpret_cast<Int4>(half) & 0x7FFFFFFF;
    return reinterpret_cast<Float4>(magnitude) < kLimit;
}

// RoundToInt of the lanes from their value + 0.5 (half), right in the lanes within the limit.
[[gnu::always_inline]] inline Int4 RoundHalvesWithinLimit(Float4 half) {
    // The truncation gives 0x80000000 beyond its range rather than leaving it undefined.
    const auto truncated = reinterpret_cast<Int4>(_mm_cvttps_epi32(reinterpret_cast<__m128>(half)));
    // A true comparison is -1 in its lane: one down where the truncation went up.
    return truncated + (__builtin_convertvector(truncated, Float4) > half);
}

// True, with the lanes rounded, when the lanes of the mask all lie within the rounding's limit.
// Inlined, as are its callers: a call would pass the registers through memory.
[[gnu::always_inline]] inline bool RoundWithinLimit(Float4 values, int32_t mask, Int4& rounded) {
    const Float4 half = values + 0.5f;
    if ((LaneMask(WithinRoundingLimit(half)) & mask) != mask) return false;
    rounded = RoundHalvesWithinLimit(half);
    return true;
}

// RoundToInt of the lanes of the mask, in one register with the same operations as the scalar
// form; the other lanes are left unrounded unless a lane of the mask is beyond the limit.
[[gnu::always_inline]] inline Int4 RoundLanes(Float4 values, int32_t mask) {
    Int4 rounded;
    return RoundWithinLimit(values, mask, rounded) ? rounded : RoundEachLane(values);
}

// RoundToInt of every lane.
[[gnu::always_inline]] inline Int4 RoundToIntLanes(Float4 values) {
    return RoundLanes(values, 0xF);
}
