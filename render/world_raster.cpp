#include "render/world_raster.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "engine/palette.h"
#include "engine/pass_stamp.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "engine/texture_mapping.h"
#include "render/deferred_spans.h"
#include "render/float_lanes.h"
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

struct TexelPair {
    int32_t u, v;
};
[[gnu::always_inline]] inline TexelPair RoundPair(Float4 values) {
    const Int4 rounded = RoundLanes(values, 3);
    return {rounded[0], rounded[1]};
}

// Two points' texels before rounding from their numerators (u, v, w, 1) and the offsets twice
// (u, v, u, v): numerator x (1 / w) + offset for u and v of both, in the lanes of one register,
// one division for the two.
[[gnu::always_inline]] inline Float4 UnroundedTexels(Float4 first, Float4 second,
                                                     Float4 offsetPairs) {
    const Float4 texels = __builtin_shufflevector(first, second, 0, 1, 4, 5);
    const Float4 depths = __builtin_shufflevector(first, second, 2, 2, 6, 6);
    return texels * (1.0f / depths) + offsetPairs;
}

// The two points' texels, RoundToInt of UnroundedTexels: one rounding for the two.
struct TexelPairs {
    TexelPair first, second;
};
[[gnu::always_inline]] inline TexelPairs TexelsAtBoth(Float4 first, Float4 second,
                                                      Float4 offsetPairs) {
    const Int4 rounded = RoundLanes(UnroundedTexels(first, second, offsetPairs), 15);
    return {{rounded[0], rounded[1]}, {rounded[2], rounded[3]}};
}

[[gnu::always_inline]] inline float ReciprocalOf(int32_t n) {
    return n < kReciprocalEntries ? ReciprocalTable[n] : 1.0f / static_cast<float>(n);
}
// The steps per pixel over n pixels of the texel differences: RoundToInt(difference x (1 / n)).
[[gnu::always_inline]] inline TexelPair StepsPerPixel(int64_t du, int64_t dv, int32_t n) {
    return RoundPair(Float4{static_cast<float>(du), static_cast<float>(dv), 0.0f, 0.0f} *
                     ReciprocalOf(n));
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
    Float4 offsetPairs;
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
    const auto uOffset = static_cast<float>(rs.uOffset);
    const auto vOffset = static_cast<float>(rs.negatedVOffset);
    c.offsetPairs = Float4{uOffset, vOffset, uOffset, vOffset};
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

// The segment of count pixels from start to end: a full segment's steps by a shift (texels lie
// within +-2^30 and a full segment is 4 pixels or more: they fit), the rest's by its reciprocal.
[[gnu::always_inline]] inline SpanSegment SegmentBetween(TexelPair start, TexelPair end,
                                                         int32_t count, bool full,
                                                         int32_t stepLog2) {
    const int64_t du = int64_t{end.u} - start.u;
    const int64_t dv = int64_t{end.v} - start.v;
    if (full)
        return {count, start.u, start.v, static_cast<int32_t>(du >> stepLog2),
                static_cast<int32_t>(dv >> stepLog2)};
    const TexelPair steps = StepsPerPixel(du, dv, count);
    return {count, start.u, start.v, steps.u, steps.v};
}

// SegmentBetween the texels of two points from their numerators, as TexelsAtBoth finds them, the
// differences and steps worked out in the texels' register. Within the rounding's limit texels
// lie in [-2^30, 2^30): their differences fit 32 bits. Texels beyond it are rare and go the
// longer way.
[[gnu::always_inline]] inline SpanSegment SegmentAcross(Float4 first, Float4 second,
                                                        int32_t count, bool full,
                                                        const PieceConstants& c) {
    const Float4 values = UnroundedTexels(first, second, c.offsetPairs);
    Int4 rounded;
    if (!RoundWithinLimit(values, 15, rounded)) {
        const Int4 each = RoundEachLane(values);
        return SegmentBetween({each[0], each[1]}, {each[2], each[3]}, count, full, c.stepLog2);
    }
    const Int4 differences = __builtin_shufflevector(rounded, rounded, 2, 3, 2, 3) - rounded;
    const Int4 steps = full ? differences >> c.stepLog2
                            : RoundLanes(__builtin_convertvector(differences, Float4) *
                                             ReciprocalOf(count),
                                         3);
    return {count, rounded[0], rounded[1], steps[0], steps[1]};
}

// The segment's level, its u, v and steps scaled to it.
[[gnu::always_inline]] inline MipChoice LevelOf(SpanSegment& segment, const PieceConstants& c) {
    if (Minified(segment.du) || Minified(segment.dv))
        return SelectMipLevel(c.sizeIndex, c.pixels, segment.u, segment.v, segment.du,
                              segment.dv);
    return {c.sizeIndex, c.pixels};
}

// The segments of a piece of more than one from its start's numerators on, for
// DrawPerspectivePiece. The segments of one level are gathered, up to a batch of them, and go to
// its segment routine together: nothing is drawn between one segment's division and the next,
// so that their divisions overlap one another instead of each waiting for its own. Out of line:
// its batch and registers would weigh on every piece otherwise.
[[gnu::noinline]] void DrawSegmentedPiece(const PieceConstants& c, Float4 numerators,
                                          int32_t fullCount, int32_t rest, SpanInput& span,
                                          const SpanDispatchTable& table) {
    const Float4 offsetPairs = c.offsetPairs;
    const int32_t step = c.step;
    const int32_t stepLog2 = c.stepLog2;
    const int32_t ends = fullCount + (rest > 0 ? 1 : 0);  // segment ends after the start
    const Float4 fullChange = c.fullChange;
    const Float4 restChange = c.perX * static_cast<float>(rest);
    SpanSegment segments[kSegmentBatch];
    int32_t pending = 0;  // segments of pendingLevel not drawn yet
    int32_t pendingPixels = 0;
    MipChoice pendingLevel{c.sizeIndex, c.pixels};
    const auto drawPending = [&] {
        span.pixels = pendingLevel.pixels;
        SegmentRoutineFor(table, pendingLevel.sizeIndex)(span, segments, pending);
        span.destination += pendingPixels;
        pending = 0;
        pendingPixels = 0;
    };
    // The numerators at segment end index (0 the first).
    const auto endAt = [&](int32_t index) __attribute__((always_inline)) {
        numerators += index < fullCount ? fullChange : restChange;
        return numerators;
    };
    TexelPair start{};
    int32_t built = 0;
    // Inlined where it is called: a call would pass the segment through memory.
    const auto segmentTo = [&](TexelPair end) __attribute__((always_inline)) {
        const bool full = built++ < fullCount;
        SpanSegment segment = SegmentBetween(start, end, full ? step : rest, full, stepLog2);
        start = end;
        const MipChoice level = LevelOf(segment, c);
        if (pending == kSegmentBatch || (pending && level.pixels != pendingLevel.pixels))
            drawPending();
        pendingLevel = level;
        segments[pending++] = segment;
        pendingPixels += segment.count;
    };
    // The texels of the points two at a time: the start with the first end, then pairs of ends.
    const Float4 startPoint = numerators;
    const Float4 firstEnd = endAt(0);
    const TexelPairs first = TexelsAtBoth(startPoint, firstEnd, offsetPairs);
    start = first.first;
    segmentTo(first.second);
    int32_t index = 1;
    for (; index + 1 < ends; index += 2) {
        const Float4 one = endAt(index);
        const Float4 other = endAt(index + 1);
        const TexelPairs both = TexelsAtBoth(one, other, offsetPairs);
        segmentTo(both.first);
        segmentTo(both.second);
    }
    if (index < ends) {
        const Float4 last = endAt(index);
        segmentTo(TexelsAtBoth(last, last, offsetPairs).first);
    }
    if (pending) drawPending();
}

// A piece waiting to be drawn: [x0, x1) of row y from destination (the pixel at x0; null counts
// the pixels without drawing them), its light at x0 and per pixel, and its routines.
struct QueuedPiece {
    int32_t y;
    int32_t x0;
    int32_t x1;
    int32_t lightLevel;
    int32_t lightStep;
    uint8_t* destination;
    const SpanDispatchTable* table;
};

// The piece's full segments, then the rest; affine: the whole piece as the rest.
struct SegmentCounts {
    int32_t full;
    int32_t rest;
};
[[gnu::always_inline]] inline SegmentCounts CountsOf(const PieceConstants& c, int32_t x0,
                                                     int32_t x1) {
    if (c.affine) return {0, x1 - x0};
    return {(x1 - x0) >> c.stepLog2, (x1 - x0) & (c.step - 1)};
}
[[gnu::always_inline]] inline bool OneSegment(SegmentCounts counts) {
    return counts.full + (counts.rest > 0 ? 1 : 0) == 1;
}

// The numerators at the piece's first pixel.
[[gnu::always_inline]] inline Float4 NumeratorsAt(const PieceConstants& c, int32_t y, int32_t x0) {
    const auto px = static_cast<float>(x0 - c.halfWidth);
    const auto py = static_cast<float>((int64_t{y} * kFixedOne - c.halfHeight) >> 16);
    return c.perX * px + c.perY * py + c.constant;
}

// The only segment of a piece of one segment.
[[gnu::always_inline]] inline SpanSegment OnlySegment(const PieceConstants& c, Float4 numerators,
                                                      SegmentCounts counts) {
    const bool full = counts.full == 1;
    const Float4 end =
        numerators + (full ? c.fullChange : c.perX * static_cast<float>(counts.rest));
    return SegmentAcross(numerators, end, full ? c.step : counts.rest, full, c);
}

[[gnu::always_inline]] inline SpanInput InputOf(const PieceConstants& c, const QueuedPiece& p) {
    SpanInput span{};
    span.destination = p.destination;
    span.texelBias = c.texelBias;
    span.shadeTable = ShadeTable;
    span.lightLevel = p.lightLevel;
    span.lightStep = p.lightStep;
    return span;
}

// The segment at its level through the level's routine; the light level after it.
[[gnu::always_inline]] inline int32_t DrawOnlySegment(const PieceConstants& c, SpanInput& span,
                                                      SpanSegment& segment,
                                                      const SpanDispatchTable& table) {
    const MipChoice level = LevelOf(segment, c);
    span.pixels = level.pixels;
    SegmentRoutineFor(table, level.sizeIndex)(span, &segment, 1);
    return span.lightLevel;
}

// True for a piece drawn in one segment, to a destination, by a routine of the texture's size.
[[gnu::always_inline]] inline bool DrawnInOneSegment(const PieceConstants& c, const QueuedPiece& p,
                                                     SegmentCounts counts) {
    return p.x0 < p.x1 && p.destination && SegmentRoutineFor(*p.table, c.sizeIndex) &&
           OneSegment(counts);
}

// Draws the piece in segments of PerspectiveStep pixels, u and v exact at every segment end and
// stepped linearly between; the light level carries on from segment to segment and is returned
// as the piece leaves it. Most pieces are one segment long: those go straight to their level's
// routine.
int32_t DrawPerspectivePiece(const PieceConstants& c, const QueuedPiece& p) {
    if (p.x0 >= p.x1) return p.lightLevel;
    if (!p.destination || !SegmentRoutineFor(*p.table, c.sizeIndex)) {
        TheRenderStats.PixelsDrawn += p.x1 - p.x0;
        return p.lightLevel;
    }
    const Float4 numerators = NumeratorsAt(c, p.y, p.x0);
    const SegmentCounts counts = CountsOf(c, p.x0, p.x1);
    SpanInput span = InputOf(c, p);
    if (OneSegment(counts)) {
        SpanSegment segment = OnlySegment(c, numerators, counts);
        return DrawOnlySegment(c, span, segment, *p.table);
    }
    DrawSegmentedPiece(c, numerators, counts.full, counts.rest, span, *p.table);
    return span.lightLevel;
}

// The pieces of one polygon, held so that their segments are found in one pass: nothing is drawn
// between one piece's division and the next, so that the core overlaps them instead of each
// waiting behind the stores and branches of the piece before it. Pieces of one polygon never
// overlap and each brings its own light, so drawing them later changes no pixel; they are still
// drawn in the order they came.
constexpr int32_t kPieceBatch = 64;
struct PieceBatch {
    QueuedPiece pieces[kPieceBatch];
    SpanSegment segments[kPieceBatch];
    bool oneSegment[kPieceBatch];
    int32_t count;
};

// Draws the held pieces, DrawPerspectivePiece for each, and empties the batch; the raster state's
// light level ends as the last piece leaves it.
void DrawHeldPieces(const PieceConstants& c, PieceBatch& batch) {
    const int32_t count = batch.count;
    batch.count = 0;
    for (int32_t i = 0; i < count; ++i) {
        const QueuedPiece& p = batch.pieces[i];
        const SegmentCounts counts = CountsOf(c, p.x0, p.x1);
        batch.oneSegment[i] = DrawnInOneSegment(c, p, counts);
        if (batch.oneSegment[i])
            batch.segments[i] = OnlySegment(c, NumeratorsAt(c, p.y, p.x0), counts);
    }
    for (int32_t i = 0; i < count; ++i) {
        const QueuedPiece& p = batch.pieces[i];
        if (!batch.oneSegment[i]) {
            rs.lightLevel = DrawPerspectivePiece(c, p);
            continue;
        }
        SpanInput span = InputOf(c, p);
        rs.lightLevel = DrawOnlySegment(c, span, batch.segments[i], *p.table);
    }
}

// Holds the piece, drawing the batch first when it is full.
void HoldPiece(const PieceConstants& c, PieceBatch& batch, const QueuedPiece& piece) {
    if (batch.count == kPieceBatch) DrawHeldPieces(c, batch);
    batch.pieces[batch.count++] = piece;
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
    // The polygon's texture and the depth buffer's use, the same for all its rows.
    bool textured;
    bool depths;
    const SpanDispatchTable* table;
    uint8_t* rowStart;  // null without frame memory
    int32_t xl;
    int64_t leftLight;
    int64_t lightStep;
    uint8_t flatColour;
};

// The textured pieces of the polygon RasterizeWorld walks, drawn when it is full and at the
// polygon's end.
PieceBatch worldPieces{};

// Draws the free piece [x0, x1) of row y, or holds it when it is textured; an unshaded piece's
// light is 0.
template <bool kShaded>
void DrawPiece(RowPieces& row, int32_t y, int32_t x0, int32_t x1) {
    uint8_t* destination = row.rowStart ? row.rowStart + x0 : nullptr;
    if (!row.textured) {
        if (destination) FillFlatSpan(destination, x1 - x0, row.flatColour);
        TheRenderStats.PixelsDrawn += x1 - x0;
    } else {
        if (!row.constantsFound) {
            row.constants = FindPieceConstants();
            row.constantsFound = true;
        }
        const int32_t light =
            kShaded ? Clamp32(row.leftLight + (x0 - row.xl) * row.lightStep) : 0;
        HoldPiece(row.constants, worldPieces, {y, x0, x1, light, rs.lightStep, destination,
                                               row.table});
    }
    if (row.depths) WriteSurfaceDepths(y, x0, x1);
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

// RasterizeWorld's walk of the polygon's rows, one copy for each of the choices that hold for
// the whole polygon, so that a row tests none of them. A see-through polygon's rows are saved;
// its light step is still found for every row, as the saved spans' drawing may read it.
template <bool kSeeThrough, bool kShaded>
void WalkWorldRows(const PolygonRows& rows, RowPieces& pieces) {
    const int32_t n = rows.vertexCount;
    const int32_t top = rows.top;
    const int64_t endY = rows.endY;
    int64_t row = rows.firstRow;
    constexpr int64_t kNotTaken = std::numeric_limits<int64_t>::min();
    WorldEdge left{top, 1, kNotTaken, 0, 0, 0, 0};
    WorldEdge right{top, -1, kNotTaken, 0, 0, 0, 0};
    const RenderView& view = RasterFrameView();
    const SpanLimits limits = SpanLimitsFor(view);
    for (; row < endY; row += kFixedOne) {
        if (row >= left.endY && !TakeWorldEdge(left, right, row, n, false)) break;
        if (row >= right.endY && !TakeWorldEdge(right, left, row, n, true)) break;
        const int32_t xl = Clamp32(left.x >> 16);
        const int32_t xr = Clamp32(right.x >> 16);
        const auto y = static_cast<int32_t>(row >> 16);
        if (xr > xl) {
            int64_t lightStep = 0;
            if constexpr (kShaded) {
                const bool flat = (left.light >> 16) == (right.light >> 16);
                lightStep = flat ? 0 : LightStepOver(right.light - left.light, xr - xl);
                if constexpr (!kSeeThrough) {
                    pieces.table = flat ? &WorldFlatShadedSpan : &WorldGouraudSpan;
                    pieces.leftLight = left.light;
                    pieces.lightStep = lightStep;
                    if (!pieces.textured)
                        pieces.flatColour =
                            ShadeTable[ShadeRowOf(left.light) * kPaletteSize + (rs.colour & 0xFF)];
                }
            }
            rs.lightStep = Clamp32(lightStep);
            if constexpr (kSeeThrough) {
                DeferRowPiecesWithin(limits, y, xl, xr);
            } else {
                pieces.xl = xl;
                pieces.rowStart = PixelAt(y, 0);
                DrawRowPiecesWithin(limits, view, y, xl, xr, [&](int32_t x0, int32_t x1) {
                    DrawPiece<kShaded>(pieces, y, x0, x1);
                });
            }
        }
        left.x += left.xStep;
        right.x += right.xStep;
        if constexpr (kShaded) {
            left.light += left.lightStep;
            right.light += right.lightStep;
        }
    }
}

// Walks the polygon's rows and hands every row's free pieces to DrawPiece (or saves them for a
// see-through polygon).
void RasterizeWorld(bool lit) {
    PolygonRows rows{};
    if (!FindPolygonRows((lit ? 3 : 2), rows)) return;
    // Every field but the constants, which are found with the first textured piece and read
    // only after it: clearing their block for every polygon would cost more than the rest.
    RowPieces pieces;
    pieces.constantsFound = false;
    pieces.textured = rs.pixels != nullptr;
    pieces.depths = UsesZBuffer();
    pieces.table = &WorldTexturedSpan;
    pieces.rowStart = nullptr;
    pieces.xl = 0;
    pieces.leftLight = 0;
    pieces.lightStep = 0;
    pieces.flatColour = static_cast<uint8_t>(rs.colour);
    const bool shaded = lit && ShadeTable;
    if (rs.colour < 0) {
        shaded ? WalkWorldRows<true, true>(rows, pieces) : WalkWorldRows<true, false>(rows, pieces);
    } else {
        shaded ? WalkWorldRows<false, true>(rows, pieces)
               : WalkWorldRows<false, false>(rows, pieces);
    }
    if (worldPieces.count > 0) DrawHeldPieces(pieces.constants, worldPieces);
}

// What the saved spans of the polygon LoadSeeThroughPolygon loaded last share; valid only while
// seeThroughLoaded holds.
PieceConstants seeThroughConstants{};
bool seeThroughLoaded = false;

// The saved spans DrawSeeThroughSpans holds, of the polygon seeThroughConstants describes.
PieceBatch seeThroughPieces{};

// The whole span's depths, the texels left unwritten included.
void WriteSeeThroughDepths(int32_t y, int32_t x0, int32_t x1) {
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
    DrawHeldSeeThroughSpans();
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
    rs.lightLevel = DrawPerspectivePiece(FindPieceConstants(),
                                         {rs.spanRow, rs.spanX0, rs.spanX1, rs.lightLevel,
                                          rs.lightStep, rs.spanDestination, &SeeThroughSpan});
    WriteSeeThroughDepths(rs.spanRow, rs.spanX0, rs.spanX1);
}

int32_t DrawSeeThroughSpans(const RenderView& view, int32_t height, const DeferredSpan* first,
                            const DeferredSpan* end) {
    int32_t pixels = 0;
    for (const DeferredSpan* span = end; span != first;) {
        --span;
        if (!SavedSpanFits(*span, height, view.width)) continue;
        const int32_t y = span->row;
        const int32_t x0 = span->x0;
        const int32_t x1 = span->x1;
        pixels += x1 - x0;
        if (!seeThroughLoaded) continue;
        uint8_t* destination =
            view.firstRow ? view.firstRow + static_cast<ptrdiff_t>(y) * view.rowStride + x0
                          : nullptr;
        // The see-through routines keep the light level: a held span starts with the one it has
        // now.
        HoldPiece(seeThroughConstants, seeThroughPieces,
                  {y, x0, x1, rs.lightLevel, rs.lightStep, destination, &SeeThroughSpan});
        WriteSeeThroughDepths(y, x0, x1);
    }
    return pixels;
}

void DrawHeldSeeThroughSpans() {
    if (seeThroughPieces.count > 0) DrawHeldPieces(seeThroughConstants, seeThroughPieces);
}
