/*
 * Holds the one shared raster state and the steps that fill it for each polygon. LoadRasterPolygon
 * takes the frame and vertex array and clears the texture and light. The gradients and the
 * subdivision length derived from them then come from PrepareSurfaceTexture, which needs those
 * vertices already loaded. FindPolygonRows and NextChainVertex read the same vertices to find the
 * rows covered and to walk the edges down both sides.
 */
#include "render/raster_state.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/pass_stamp.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "engine/texture_mapping.h"
#include "render/span_buffer.h"
#include "render/spans/span_routine.h"

// The three step fields describe one length and must agree: 16 pixels is 1 << 4.
RasterState TheRasterState = [] {
    RasterState state{};
    state.perspectiveStep = 16.0f;
    state.perspectiveStepPixels = 16;
    state.perspectiveStepLog2 = 4;
    state.chooseStep = 1;
    return state;
}();

// Indices 0 to 15 are sides of 32 to 256, and 16 to 20 the squares from 16 x 16 down to 1 x 1.
// Index 5, 64 x 64, skips its 4096 texels and moves by -5 to index 0, 32 x 32. Kind 2 at 4 x 4
// ends the descent.
const MipStep MipStepTable[kMipSteps] = {
    {1024, 0, 1},  {2048, 0, 1},   {4096, 0, 1},   {8192, 0, 1},   {2048, 0, 1},   {4096, -5, 0},
    {8192, -5, 0}, {16384, -5, 0}, {4096, 0, 1},   {8192, -5, 0},  {16384, -5, 0}, {32768, -5, 0},
    {8192, 0, 1},  {16384, -5, 0}, {32768, -5, 0}, {65536, -5, 0}, {256, 1, 0},    {64, 1, 0},
    {16, 1, 2},    {4, 1, 2},      {1, 0, 2},
};

void ChoosePerspectiveStep() {
    RasterState& r = TheRasterState;
    const float* g = r.gradients;
    // Without a horizontal w gradient, w is constant along a row, so linear stepping is exact
    // there. The negated test also sends a NaN this way.
    if (!(std::fabs(g[2]) >= 1e-9f)) {
        r.affine = 1;
        return;
    }
    float smallest = 0;
    float largest = 0;
    int32_t count = 0;
    for (const int32_t* p = r.first; p && r.stride >= 2 && r.end - p >= 2; p += r.stride, ++count) {
        // Clamped to the frame, so that corners off screen don't widen the range, then taken from
        // the centre, where the gradients have their origin.
        const int32_t x = std::clamp(p[0] >> 16, 0, r.width) - r.width / 2;
        const int32_t y = std::clamp(p[1] >> 16, 0, r.height) - r.height / 2;
        const float d = g[2] * static_cast<float>(x) + g[5] * static_cast<float>(y) + g[8];
        smallest = count ? std::min(smallest, d) : d;
        largest = count ? std::max(largest, d) : d;
    }
    const float ratio = largest / smallest;
    int32_t log2 = 2;
    // A negative ratio means w changes sign across the polygon and keeps the shortest step, 4
    // pixels. A NaN from 0 / 0 passes this test but fails each comparison below, so it ends at 4
    // pixels too.
    if (!(ratio < 0)) {
        if (ratio < 1.01f) {
            r.affine = 1;
            return;
        }
        // The more w varies, the shorter the step: a ratio of 3 gives log2 4, or 16 pixels.
        log2 = ratio < 2 ? 5 : ratio < 8 ? 4 : ratio < 16 ? 3 : 2;
    }
    r.affine = 0;
    r.perspectiveStepLog2 = log2;
    r.perspectiveStepPixels = 1 << log2;
    r.perspectiveStep = static_cast<float>(1 << log2);
}

void PrepareSurfaceTexture() {
    RasterState& r = TheRasterState;
    if (!r.mapping) return;
    UpdateMappingGradients(r.mapping, r.viewWidth, r.viewHeight, r.nodeMatrix);
    std::copy(r.mapping->gradients, r.mapping->gradients + 9, r.gradients);
    r.uOffset = r.mapping->uOffset;
    // Negated modulo 2^32: the file may hold INT32_MIN, which has no int32 negation.
    r.negatedVOffset = static_cast<int32_t>(0u - static_cast<uint32_t>(r.mapping->vOffset));
    if (r.chooseStep) ChoosePerspectiveStep();
}

void LoadRasterPolygon(const RenderView& view, const int32_t* first, const int32_t* end,
                       int32_t stride) {
    RasterState& r = TheRasterState;
    r.first = first;
    r.end = end;
    r.stride = stride;
    r.firstRow = view.firstRow;
    r.rowStride = view.rowStride;
    r.width = view.width;
    r.height = view.height;
    r.texelBias = 0;
    r.lightLevel = 0;
    r.lightStep = 0;
    r.pixels = nullptr;
}

bool LoadRasterTexture(Texture* texture) {
    RasterState& r = TheRasterState;
    // Cleared first, so a failure can't leave the previous texture's pixels loaded.
    r.pixels = nullptr;
    if (!IsMappableTexture(texture)) return false;
    texture->lastUse = PassStamp;
    const uint8_t* pixels = texture->pixels ? texture->pixels : MakeTextureResident(texture);
    const int32_t sizeIndex = TextureSizeIndex(texture->log2Width, texture->log2Height);
    if (!pixels || sizeIndex < 0 ||
        texture->pixelBytes < TexturePixelBytes(texture->width, texture->height)) {
        return false;
    }
    r.pixels = pixels;
    r.log2Width = texture->log2Width;
    r.log2Height = texture->log2Height;
    r.sizeIndex = sizeIndex;
    return true;
}

int32_t NextChainVertex(int32_t& current, int32_t direction, int32_t otherCurrent, int64_t row,
                        int32_t vertexCount) {
    const RasterState& r = TheRasterState;
    const auto y = [&](int32_t vertex) { return r.first[vertex * r.stride + 1]; };
    // The neighbour in the chain's direction, wrapped without a division.
    const auto step = [&](int32_t vertex) {
        const int32_t next = vertex + direction;
        return next < 0 ? next + vertexCount : next >= vertexCount ? next - vertexCount : next;
    };
    int32_t next = step(current);
    // Vertices on the row itself are passed too, which skips horizontal edges. The count stops a
    // chain that would circle forever, and current keeps its progress even when -1 is returned.
    for (int32_t passed = 0; y(next) <= row; ++passed) {
        if (next == otherCurrent || passed >= vertexCount) return -1;
        current = next;
        next = step(current);
    }
    return next;
}

const RenderView& RasterFrameView() {
    const RasterState& r = TheRasterState;
    // One record for every polygon, so that only these fields are written each time.
    static RenderView view{};
    view.width = r.width;
    view.height = r.height;
    view.firstRow = r.firstRow;
    view.rowStride = r.rowStride;
    return view;
}

bool FindPolygonRows(int32_t minStride, PolygonRows& rows) {
    const RasterState& r = TheRasterState;
    const SpanBuffer& sb = TheSpanBuffer;
    if (!r.first || r.end <= r.first || r.stride < minStride || !sb.initialised) return false;
    // Divided in 32 bits when the length fits them, as it always does in practice: the same
    // quotient without the slow 64-bit division.
    const ptrdiff_t words = r.end - r.first;
    const auto n = static_cast<int32_t>(words == static_cast<int32_t>(words)
                                            ? static_cast<int32_t>(words) / r.stride
                                            : words / r.stride);
    if (n < 3) return false;
    int32_t top = 0;
    int32_t topY = r.first[1];
    int32_t bottomY = topY;
    const int32_t* vertex = r.first;
    for (int32_t i = 1; i < n; ++i) {
        vertex += r.stride;
        const int32_t y = vertex[1];
        // Selected without a branch: which vertex is the highest varies from polygon to polygon.
        const int32_t higher = -static_cast<int32_t>(y < topY);
        top = (i & higher) | (top & ~higher);
        topY = std::min(topY, y);
        bottomY = std::max(bottomY, y);
    }
    const int32_t rowBound = std::min({sb.bottomBound, sb.height, r.height});
    rows.vertexCount = n;
    // On equal heights the first vertex stays the top.
    rows.top = top;
    rows.endY = std::min<int64_t>(bottomY, int64_t{rowBound} * 65536);
    // Rounded up to a whole row: a top at 2.25 starts at row 3, one at 2.0 at row 2. The sum is
    // 64-bit because topY may lie near INT32_MAX. The range can be empty although the result is
    // true.
    rows.firstRow =
        std::max<int64_t>((int64_t{topY} + 65535) >> 16, std::max(sb.topRow, 0)) * 65536;
    return true;
}
