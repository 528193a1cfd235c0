#include "render/screen_box.h"

#include <algorithm>

#include "engine/matrix.h"
#include "render/float_lanes.h"
#include "render/screen_coordinates.h"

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
        if (LaneMask(usable) != 0xF) return false;
        px[half] = RoundToIntLanes(sx * kFixedToPixel / sz);
        py[half] = RoundToIntLanes(sy * kFixedToPixel / sz);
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
