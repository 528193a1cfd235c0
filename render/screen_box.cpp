#include "render/screen_box.h"

#include <xmmintrin.h>
#include <algorithm>

#include "engine/matrix.h"
#include "render/screen_coordinates.h"

namespace {

using Float4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));

// RoundToInt of every lane: in the register while all lie within the rounding's limit, else one
// at a time.
Int4 RoundEach(Float4 values) {
    constexpr auto kLimit = static_cast<float>(kScreenLimit);
    const Float4 half = values + 0.5f;
    const Int4 magnitude = reinterpret_cast<Int4>(half) & 0x7FFFFFFF;
    const Int4 within = reinterpret_cast<Float4>(magnitude) < kLimit;  // false for NaN
    if (_mm_movemask_ps(reinterpret_cast<__m128>(within)) != 0xF) {
        return Int4{RoundToInt(values[0]), RoundToInt(values[1]), RoundToInt(values[2]),
                    RoundToInt(values[3])};
    }
    const Int4 truncated = __builtin_convertvector(half, Int4);
    // A true comparison is -1 in its lane: one down where the truncation went up.
    return truncated + (__builtin_convertvector(truncated, Float4) > half);
}

}  // namespace

bool ProjectBoxCorners(Vec3 lo, Vec3 hi, float far, PixelRect& rect) {
    const float* m = TheMatrixStack.current;
    // Corner i takes hi.x for bit 2 of i, hi.y for bit 1 and hi.z for bit 0; lanes 0..3 hold
    // corners 0..3 and 4..7 in turn.
    const Float4 y = {lo.y, lo.y, hi.y, hi.y};
    const Float4 z = {lo.z, hi.z, lo.z, hi.z};
    Int4 px[2], py[2];
    for (int32_t half = 0; half < 2; ++half) {
        const float x = half ? hi.x : lo.x;
        // The sums in TransformPoint's order.
        const Float4 sx = x * m[0] + y * m[4] + z * m[8] + m[12];
        const Float4 sy = x * m[1] + y * m[5] + z * m[9] + m[13];
        const Float4 sz = x * m[2] + y * m[6] + z * m[10] + m[14];
        const Int4 usable = (sz > 0.0f) & ~(sz >= far);
        if (_mm_movemask_ps(reinterpret_cast<__m128>(usable)) != 0xF) return false;
        px[half] = RoundEach(sx * kFixedToPixel / sz);
        py[half] = RoundEach(sy * kFixedToPixel / sz);
    }
    rect = {px[0][0], py[0][0], px[0][0], py[0][0]};
    for (int32_t i = 0; i < 8; ++i) {
        const int32_t x = px[i / 4][i % 4];
        const int32_t y = py[i / 4][i % 4];
        rect.minX = std::min(rect.minX, x);
        rect.maxX = std::max(rect.maxX, x);
        rect.minY = std::min(rect.minY, y);
        rect.maxY = std::max(rect.maxY, y);
    }
    return true;
}
