#include "render/world_raster.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <emmintrin.h>
#include <limits>

#include "engine/palette.h"
#include "engine/pass_stamp.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "engine/texture_mapping.h"
#include "render/raster_state.h"
#include "render/render_stats.h"
#include "render/screen_coordinates.h"
#include "render/span_buffer.h"
#include "render/spans/flat_span.h"
#include "render/spans/span_routine.h"
#include "render/z_buffer.h"

namespace {

RasterState& rs = TheRasterState;

uint8_t* PixelAt(int32_t y, int32_t x) {
    return rs.firstRow ? rs.firstRow + static_cast<ptrdiff_t>(y) * rs.rowStride + x : nullptr;
}

constexpr int32_t kSegmentBatch = 64;

using Float4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));

// RoundToInt of the first two lanes, in one register with the same operations as the scalar
// form. A value beyond the rounding's limit, or NaN, is rare: such pairs are rounded one lane at
// a time.
struct TexelPair {
    int32_t u, v;
};
[[gnu::noinline]] TexelPair RoundEachLane(Float4 values) {
    return {RoundToInt(values[0]), RoundToInt(values[1])};
}
// Inlined, as are its callers: a call would pass the registers through memory.
[[gnu::always_inline]] inline TexelPair RoundPair(Float4 values) {
    constexpr auto kLimit = static_cast<float>(kScreenLimit);
    const Float4 half = values + 0.5f;
    const Int4 magnitude = reinterpret_cast<Int4>(half) & 0x7FFFFFFF;
    const Int4 within = reinterpret_cast<Float4>(magnitude) < kLimit;  // false for NaN
    if ((_mm_movemask_ps(reinterpret_cast<__m128>(within)) & 3) != 3) return RoundEachLane(values);
    const auto truncated = reinterpret_cast<Int4>(_mm_cvttps_epi32(half));
    // A true comparison is -1 in its lane: one down where the truncation went up.
    const Int4 rounded = truncated + (__builtin_convertvector(truncated, Float4) > half);
    return {rounded[0], rounded[1]};
}

// A point's texels from its numerators (u, v, w, 1) and the offsets (u, v, 0, 0): RoundToInt(
// numerator x (1 / w) + offset) for u and v, worked out in the lanes of one register.
[[gnu::always_inline]] inline TexelPair TexelsAt(Float4 numerators, Float4 offsets) {
    const Float4 reciprocals = 1.0f / numerators;
    return RoundPair(numerators * __builtin_shufflevector(reciprocals, reciprocals, 2, 2, 2, 2) +
                     offsets);
}

// The steps per pixel over n pixels of the texel differences: RoundToInt(difference x (1 / n)).
[[gnu::always_inline]] inline TexelPair StepsPerPixel(int64_t du, int64_t dv, int32_t n) {
    const float scale = n < kReciprocalEntries ? ReciprocalTable[n] : 1.0f / static_cast<float>(n);
    return RoundPair(Float4{static_cast<float>(du), static_cast<float>(dv), 0.0f, 0.0f} * scale);
}

// The gradients' row from index first on (its u, v and w), then the fourth lane.
Float4 GradientRow(int32_t first, float fourth) {
    Float4 row{0.0f, 0.0f, 0.0f, fourth};
    std::memcpy(&row, rs.gradients + first, 3 * sizeof(float));
    return row;
}

// True for a step of two texels a pixel or more either way, which needs a smaller level.
bool Minified(int32_t step) {
    constexpr uint32_t kTwoTexels = 2 << 16;
    return static_cast<uint32_t>(step) + (kTwoTexels - 1) >= 2 * kTwoTexels - 1;
}

// What the pieces of a polygon share: the raster state's texture, gradients and step, brought
// up to date before the first of them.
struct PieceConstants {
    // u, v and w travel together, one lane each; the numerators' fourth lane holds 1, so that
    // its division is harmless.
    Float4 perX;
    Float4 perY;
    Float4 constant;
    Float4 offsets;
    Float4 fullChange;
    int32_t step;
    int32_t stepLog2;
    bool affine;
    int32_t sizeIndex;
    const uint8_t* pixels;
    int32_t texelBias;
    int32_t halfWidth;
    int64_t halfHeight;  // 16.16
};

PieceConstants FindPieceConstants() {
    if (!rs.gradientsCurrent) {
        if (rs.prepare) rs.prepare();
        rs.gradientsCurrent = 1;
    }
    PieceConstants c{};
    c.perX = GradientRow(0, 0.0f);
    c.perY = GradientRow(3, 0.0f);
    c.constant = GradientRow(6, 1.0f);
    c.offsets = Float4{static_cast<float>(rs.uOffset), static_cast<float>(rs.negatedVOffset),
                       0.0f, 0.0f};
    c.step = rs.perspectiveStepPixels;
    c.stepLog2 = rs.perspectiveStepLog2;
    c.affine = rs.affine || c.step <= 0;
    c.fullChange = c.perX * static_cast<float>(c.step);
    c.sizeIndex = rs.sizeIndex;
    c.pixels = rs.pixels;
    c.texelBias = rs.texelBias;
    c.halfWidth = rs.width >> 1;
    c.halfHeight = int64_t{rs.height} * 32768;
    return c;
}

// Draws [x0, x1) of row y in segments of PerspectiveStep pixels, u and v exact at every segment
// end and stepped linearly between; the light level carries on from segment to segment. The
// segments of one level are gathered, up to a batch of them, and go to its segment routine
// together: nothing is drawn between one segment's division and the next, so that their
// divisions overlap one another instead of each waiting for its own.
void DrawPerspectivePiece(const PieceConstants& c, int32_t y, int32_t x0, int32_t x1,
                          uint8_t* destination, const SpanDispatchTable& table) {
    if (x0 >= x1) return;
    const int32_t sizeIndex = c.sizeIndex;
    if (!destination || !SegmentRoutineFor(table, sizeIndex)) {
        TheRenderStats.PixelsDrawn += x1 - x0;
        return;
    }
    const auto px = static_cast<float>(x0 - c.halfWidth);
    const auto py = static_cast<float>((int64_t{y} * kFixedOne - c.halfHeight) >> 16);
    Float4 numerators = c.perX * px + c.perY * py + c.constant;
    const Float4 offsets = c.offsets;
    TexelPair start = TexelsAt(numerators, offsets);
    const int32_t step = c.step;
    const int32_t stepLog2 = c.stepLog2;
    // Full segments while the piece lasts, then the rest; affine: the whole piece as the rest.
    const int32_t fullCount = c.affine ? 0 : (x1 - x0) >> stepLog2;
    const int32_t rest = c.affine ? x1 - x0 : (x1 - x0) & (step - 1);
    const Float4 fullChange = c.fullChange;
    const uint8_t* const pixels = c.pixels;
    SpanInput span{};
    span.destination = destination;
    span.texelBias = c.texelBias;
    span.shadeTable = ShadeTable;
    span.lightLevel = rs.lightLevel;
    span.lightStep = rs.lightStep;
    SpanSegment segments[kSegmentBatch];
    int32_t pending = 0;  // segments of pendingLevel not drawn yet
    int32_t pendingPixels = 0;
    MipChoice pendingLevel{sizeIndex, pixels};
    const auto drawPending = [&] {
        span.pixels = pendingLevel.pixels;
        SegmentRoutineFor(table, pendingLevel.sizeIndex)(span, segments, pending);
        span.destination += pendingPixels;
        pending = 0;
        pendingPixels = 0;
    };
    // Inlined at both of its calls: a call would pass the segment through memory.
    const auto add = [&](SpanSegment segment) __attribute__((always_inline)) {
        MipChoice level{sizeIndex, pixels};
        if (Minified(segment.du) || Minified(segment.dv)) {
            level = SelectMipLevel(sizeIndex, pixels, segment.u, segment.v, segment.du,
                                   segment.dv);
        }
        if (pending == kSegmentBatch || (pending && level.pixels != pendingLevel.pixels))
            drawPending();
        pendingLevel = level;
        segments[pending++] = segment;
        pendingPixels += segment.count;
    };
    for (int32_t i = 0; i < fullCount; ++i) {
        numerators += fullChange;
        const TexelPair end = TexelsAt(numerators, offsets);
        // Texels lie within +-2^30 and a full segment is 4 pixels or more: its steps fit.
        add({step, start.u, start.v, static_cast<int32_t>((int64_t{end.u} - start.u) >> stepLog2),
             static_cast<int32_t>((int64_t{end.v} - start.v) >> stepLog2)});
        start = end;
    }
    if (rest > 0) {
        numerators += c.perX * static_cast<float>(rest);
        const TexelPair end = TexelsAt(numerators, offsets);
        const TexelPair steps =
            StepsPerPixel(int64_t{end.u} - start.u, int64_t{end.v} - start.v, rest);
        add({rest, start.u, start.v, steps.u, steps.v});
    }
    if (pending) drawPending();
    rs.lightLevel = span.lightLevel;
}

// One chain of edges from the top vertex: forward through the array (left) or backward (right).
struct WorldEdge {
    int32_t current;
    int32_t direction;
    int64_t endY;
    int64_t x;
    int64_t xStep;
    int64_t light;
    int64_t lightStep;
};

int32_t Field(int32_t vertex, int32_t field) {
    return rs.first[static_cast<ptrdiff_t>(vertex) * rs.stride + field];
}

// Moves the chain onto the edge under the row; false when the polygon ends there.
bool TakeWorldEdge(WorldEdge& edge, const WorldEdge& other, int64_t row, int32_t n, bool right) {
    const int32_t next = NextChainVertex(edge.current, edge.direction, other.current, row, n);
    if (next < 0) return false;
    const int32_t p = edge.current;
    const auto height = static_cast<float>(int64_t{Field(next, 1)} - Field(p, 1));
    const float perRow = static_cast<float>(kFixedOne) / height;
    const auto rows = static_cast<float>(row - Field(p, 1)) / static_cast<float>(kFixedOne);
    const auto edgeValue = [&](int32_t field, float& slope) {
        slope = static_cast<float>(int64_t{Field(next, field)} - Field(p, field)) * perRow;
        return static_cast<float>(Field(p, field)) + slope * rows;
    };
    float slope = 0;
    const float x = edgeValue(0, slope) + (right ? static_cast<float>(kFixedOne) : 0.0f);
    edge.x = RoundToInt(x);
    edge.xStep = RoundToInt(slope);
    if (rs.stride >= 3) {
        const float light = edgeValue(2, slope);
        edge.light = RoundToInt(light);
        edge.lightStep = RoundToInt(slope);
    }
    edge.endY = Field(next, 1);
    return true;
}

struct RowPieces {
    PieceConstants constants;
    bool constantsFound;
    const SpanDispatchTable* table;
    int32_t xl;
    int64_t leftLight;
    int64_t lightStep;
    uint8_t flatColour;
};

// Draws the free piece [x0, x1) of row y.
void DrawPiece(RowPieces& row, int32_t y, int32_t x0, int32_t x1) {
    uint8_t* destination = PixelAt(y, x0);
    if (!rs.pixels) {
        if (destination) FillFlatSpan(destination, x1 - x0, row.flatColour);
        TheRenderStats.PixelsDrawn += x1 - x0;
    } else {
        rs.lightLevel = Clamp32(row.leftLight + (x0 - row.xl) * row.lightStep);
        if (!row.constantsFound) {
            row.constants = FindPieceConstants();
            row.constantsFound = true;
        }
        DrawPerspectivePiece(row.constants, y, x0, x1, destination, *row.table);
    }
    if (UsesZBuffer()) WriteSurfaceDepths(y, x0, x1);
}

int32_t ShadeRowOf(int64_t light) {
    return static_cast<int32_t>(std::clamp<int64_t>(light >> 16, 0, kShadeLevels - 1));
}

// The light's change per pixel over the row; a change that fits 32 bits, nearly every one, is
// divided in 32 bits, which gives the same quotient.
int64_t LightStepOver(int64_t change, int32_t pixels) {
    if (change == static_cast<int32_t>(change)) return static_cast<int32_t>(change) / pixels;
    return change / pixels;
}

// Walks the polygon's rows and hands every row's free pieces to DrawPiece (or saves them for a
// see-through polygon).
void RasterizeWorld(bool lit) {
    PolygonRows rows{};
    if (!FindPolygonRows((lit ? 3 : 2), rows)) return;
    const int32_t n = rows.vertexCount;
    const int32_t top = rows.top;
    const int64_t endY = rows.endY;
    int64_t row = rows.firstRow;
    constexpr int64_t kNotTaken = std::numeric_limits<int64_t>::min();
    WorldEdge left{top, 1, kNotTaken, 0, 0, 0, 0};
    WorldEdge right{top, -1, kNotTaken, 0, 0, 0, 0};
    const bool seeThrough = rs.colour < 0;
    const bool shaded = lit && ShadeTable;
    const RenderView view = RasterFrameView();
    RowPieces pieces{{}, false, &WorldTexturedSpan, 0, 0, 0, static_cast<uint8_t>(rs.colour)};
    for (; row < endY; row += kFixedOne) {
        if (row >= left.endY && !TakeWorldEdge(left, right, row, n, false)) break;
        if (row >= right.endY && !TakeWorldEdge(right, left, row, n, true)) break;
        const int32_t xl = Clamp32(left.x >> 16);
        const int32_t xr = Clamp32(right.x >> 16);
        const auto y = static_cast<int32_t>(row >> 16);
        if (xr > xl) {
            pieces.xl = xl;
            pieces.leftLight = 0;
            pieces.lightStep = 0;
            if (shaded) {
                const bool flat = (left.light >> 16) == (right.light >> 16);
                pieces.table = flat ? &WorldFlatShadedSpan : &WorldGouraudSpan;
                pieces.leftLight = left.light;
                pieces.lightStep = flat ? 0 : LightStepOver(right.light - left.light, xr - xl);
                pieces.flatColour =
                    ShadeTable[ShadeRowOf(left.light) * kPaletteSize + (rs.colour & 0xFF)];
            }
            rs.lightStep = Clamp32(pieces.lightStep);
            if (seeThrough) {
                DrawRowPieces(view, y, xl, xr, SpanAction::kDefer, nullptr);
            } else {
                DrawRowPiecesWith(view, y, xl, xr, [&](int32_t x0, int32_t x1) {
                    DrawPiece(pieces, y, x0, x1);
                });
            }
        }
        left.x += left.xStep;
        right.x += right.xStep;
        left.light += left.lightStep;
        right.light += right.lightStep;
    }
}

// What the saved spans of the polygon LoadSeeThroughPolygon loaded last share; valid only while
// seeThroughLoaded holds.
PieceConstants seeThroughConstants{};
bool seeThroughLoaded = false;

void DrawSeeThroughPiece(const PieceConstants& c, int32_t y, int32_t x0, int32_t x1,
                         uint8_t* destination) {
    DrawPerspectivePiece(c, y, x0, x1, destination, SeeThroughSpan);
    // The whole span, the texels left unwritten included.
    if (UsesZBuffer()) WriteSurfaceDepths(y, x0, x1);
}

}  // namespace

bool LoadWorldPolygon(const RenderView& view, const int32_t* first, const int32_t* end,
                      int32_t stride, int32_t colour, TextureMapping* mapping,
                      const float* nodeMatrix) {
    LoadRasterPolygon(view, first, end, stride);
    rs.colour = colour;
    rs.mapping = nullptr;
    rs.prepare = nullptr;
    rs.gradientsCurrent = 1;
    Texture* texture = mapping ? mapping->texture : nullptr;
    if (colour < 0 || !LoadRasterTexture(texture)) return false;
    rs.mapping = mapping;
    rs.nodeMatrix = nodeMatrix;
    rs.viewWidth = view.width;
    rs.viewHeight = view.height;
    rs.prepare = PrepareSurfaceTexture;
    rs.gradientsCurrent = mapping->stamp == PassStamp;
    if (rs.gradientsCurrent) PrepareSurfaceTexture();
    return true;
}

bool LoadSeeThroughPolygon(const RenderView& view, TextureMapping* mapping,
                           const float* nodeMatrix) {
    // Saved spans have no vertices to choose a step from: they are drawn in perspective with the
    // step length the last polygon left, whatever that polygon chose for itself.
    rs.chooseStep = 0;
    const bool loaded = LoadWorldPolygon(view, nullptr, nullptr, 2, 0, mapping, nodeMatrix);
    if (loaded && !rs.gradientsCurrent) PrepareSurfaceTexture();
    rs.chooseStep = 1;
    seeThroughLoaded = false;
    if (!loaded) return false;
    rs.affine = 0;
    rs.gradientsCurrent = 1;
    seeThroughConstants = FindPieceConstants();
    seeThroughLoaded = true;
    return true;
}

void RasterizeWorldTextured() {
    RasterizeWorld(false);
}

void RasterizeWorldShaded() {
    RasterizeWorld(true);
}

void RasterizeSeeThroughSpan() {
    if (!rs.pixels || rs.spanX0 >= rs.spanX1) return;
    DrawSeeThroughPiece(FindPieceConstants(), rs.spanRow, rs.spanX0, rs.spanX1,
                        rs.spanDestination);
}

void DrawSeeThroughSpan(int32_t y, int32_t x0, int32_t x1, uint8_t* destination) {
    if (!seeThroughLoaded || x0 >= x1) return;
    DrawSeeThroughPiece(seeThroughConstants, y, x0, x1, destination);
}
