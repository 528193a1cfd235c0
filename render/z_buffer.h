// The depth buffer a caller may keep beside the frame. While one is attached, model instances are
// not clipped into the BSP but drawn after the world with a depth test per pixel; the world is
// still drawn front to back through the span buffer and leaves its depths behind.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "render/raster_state.h"
#include "render/render_view.h"

struct WorldPolygon;

// One value per frame pixel, row-major from the top row, the frame's width values per row
// whatever its row stride. A depth is round(w DepthScale) with w = 1 / z the reciprocal of the
// camera depth (at most 1: nothing nearer than z = 1 is drawn); larger is nearer, 0 the farthest.
struct DepthBuffer {
    uint32_t* values;  // null: no depth buffer
    int64_t count;     // the values the caller's buffer holds
};
extern DepthBuffer ZBuffer;

constexpr double DepthScale = 520093696.0;  // 31 x 2^24
constexpr double kNearestDepth = std::numeric_limits<uint32_t>::max();

// Attaches the caller's buffer of count values; null detaches it. A frame larger than the buffer
// is not drawn.
void SetZBuffer(uint32_t* values, int64_t count);

inline bool UsesZBuffer() {
    return ZBuffer.values != nullptr;
}
// Whether a frame of that size can be drawn: no buffer, or one with a value for every pixel.
inline bool ZBufferFits(int32_t width, int32_t height) {
    return !ZBuffer.values ||
           (width >= 0 && height >= 0 && int64_t{width} * int64_t{height} <= ZBuffer.count);
}
// The depths of row y of a frame of that size; null without a buffer, for a frame it does not
// fit or for a row outside the frame.
inline uint32_t* DepthRow(int32_t width, int32_t height, int32_t y) {
    if (!ZBuffer.values || y < 0 || y >= height || !ZBufferFits(width, height)) return nullptr;
    return ZBuffer.values + static_cast<ptrdiff_t>(y) * width;
}

// Both are taken once per span or piece, so inline; their products are exact in double.
// round(w DepthScale), held to 0..2^32 - 1 (not a number gives 0).
inline uint32_t DepthOf(float w) {
    const double depth = static_cast<double>(w) * DepthScale;
    if (!(depth > 0)) return 0;
    if (depth >= kNearestDepth) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(depth + 0.5);
}
// round(dw DepthScale), held to the int32 range (not a number gives 0): the step of the depth
// from pixel to pixel, added modulo 2^32. Halves round up: floor(dw DepthScale + 1/2).
inline int32_t DepthStepOf(float dw) {
    const double t = static_cast<double>(dw) * DepthScale + 0.5;
    if (!(t >= -2147483648.0)) return t < 0 ? std::numeric_limits<int32_t>::min() : 0;
    if (t >= 2147483648.0) return std::numeric_limits<int32_t>::max();
    // Toward zero: one above the floor for a negative fraction.
    const auto whole = static_cast<int64_t>(t);
    return static_cast<int32_t>(whole - (static_cast<double>(whole) > t));
}

// [x0, x1) of row y set to the farthest depth, for a frame of that size.
void ClearDepthSpan(int32_t width, int32_t height, int32_t y, int32_t x0, int32_t x1);

// w = 1 / z over the frame as a x + b y + c, x and y the pixel's offsets from the frame's centre
// ((width >> 1) and whole rows from (height / 2)), as the perspective texturing evaluates it.
struct DepthPlane {
    float a, b, c;
};
// The plane of a world polygon seen through the current world-to-screen matrix.
DepthPlane DepthPlaneOf(const WorldPolygon* polygon, int32_t width, int32_t height);
// The depth at pixel x0 of row y of a frame of that size.
inline uint32_t PlaneDepthAt(const DepthPlane& plane, int32_t width, int32_t height, int32_t y,
                             int32_t x0) {
    const auto px = static_cast<float>(x0 - (width >> 1));
    const auto py = static_cast<float>((int64_t{y} * 65536 - int64_t{height} * 32768) >> 16);
    return DepthOf(plane.a * px + plane.b * py + plane.c);
}
// The depths of [x0, x1) of row y: the depth at x0 plus k times the depth step of one pixel.
void WriteDepthRow(const DepthPlane& plane, int32_t width, int32_t height, int32_t y, int32_t x0,
                   int32_t x1);

// Row pieces of a frame's depths: piece k is the n[k] > 0 pixels from x0[k] on of row y[k], all
// inside the frame.
constexpr int32_t kDepthPieceCapacity = 256;
struct DepthPieces {
    int32_t count;
    alignas(64) int32_t x0[kDepthPieceCapacity];
    alignas(64) int32_t y[kDepthPieceCapacity];
    alignas(64) int32_t n[kDepthPieceCapacity];
};
// The world pieces' depths HoldSurfaceDepths holds.
extern DepthPieces HeldSurfaceDepths;

// For a world polygon drawn without a texture: the w column of the raster state's gradients from
// the polygon's plane, so that its pieces leave their depths behind as textured ones do.
void LoadPlaneDepthGradients(const WorldPolygon* polygon);
// The depths of the world piece [x0, x1) of row y that the raster state's polygon drew, from the
// w column of its gradients.
void WriteSurfaceDepths(int32_t y, int32_t x0, int32_t x1);
// Writes the pieces HoldSurfaceDepths holds; it must follow a polygon's last piece while the raster
// state still holds the polygon.
void WriteHeldSurfaceDepths();
// HoldSurfaceDepths of a piece known to lie inside the raster state's frame: 0 <= y < height,
// 0 <= x0 < x1 <= width.
inline void HoldSurfaceDepthsInside(int32_t y, int32_t x0, int32_t x1) {
    DepthPieces& held = HeldSurfaceDepths;
    const int32_t k = held.count;
    held.x0[k] = x0;
    held.y[k] = y;
    held.n[k] = x1 - x0;
    held.count = k + 1;
    if (held.count == kDepthPieceCapacity) WriteHeldSurfaceDepths();
}
// WriteSurfaceDepths' depths, held until WriteHeldSurfaceDepths or until the store is full.
// Inline: a call costs about as much as holding the piece.
inline void HoldSurfaceDepths(int32_t y, int32_t x0, int32_t x1) {
    const RasterState& rs = TheRasterState;
    if (y < 0 || y >= rs.height) return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, rs.width);
    if (x0 < x1) HoldSurfaceDepthsInside(y, x0, x1);
}
// FillPolygon for a flat world polygon of ScreenPoint records, its pixels' depths written too.
void FillPolygonWithDepths(const RenderView& view, const int32_t* first, const int32_t* end,
                           const WorldPolygon* polygon);
