#include "render/world_raster.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/palette.h"
#include "engine/pass_stamp.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "engine/texture_mapping.h"
#include "render/deferred_spans.h"
#include "render/float_lanes.h"
#include "render/mip_ladder.h"
#include "render/raster_state.h"
#include "render/render_stats.h"
#include "render/screen_coordinates.h"
#include "render/span_buffer.h"
#include "render/spans/flat_span.h"
#include "render/spans/span_routine.h"
#include "render/spans/wide_lanes.h"
#include "render/z_buffer.h"

namespace {

RasterState& rs = TheRasterState;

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

// SegmentBetween the texels of two points from their numerators, RoundToInt of UnroundedTexels, the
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
    if (MinifiedStep(segment.du) || MinifiedStep(segment.dv))
        return SelectMipLevel(c.sizeIndex, c.pixels, segment.u, segment.v, segment.du,
                              segment.dv);
    return {c.sizeIndex, c.pixels};
}

// Segment ends of a piece whose texels are found together, before any of their segments.
constexpr int32_t kEndBatch = 64;

// The numerators of count segment ends, from end firstEnd on, into points[1 .. count], each
// the point before plus its segment's change (changes: a full segment's, the rest's).
[[gnu::always_inline]] inline void FindEnds(Float4* points, const Float4* changes, int32_t firstEnd,
                                            int32_t fullCount, int32_t count) {
    Float4 numerators = points[0];
    for (int32_t i = 0; i < count; ++i) {
        numerators += changes[firstEnd + i >= fullCount];
        points[i + 1] = numerators;
    }
}

// The texels (u and v side by side) of points[first .. count], two points to a division, in a
// pass that only divides and rounds: each pair waits on nothing else, so that the divisions
// overlap one another. False, with the texels unfinished, when one lies beyond the rounding's
// limit. The slot after the last may be written.
[[gnu::always_inline]] inline bool FindTexels(const PieceConstants& c, Float4* points,
                                              int32_t first, int32_t count, TexelPair* texels) {
    // A lone last point goes with itself.
    points[count + 1] = points[count];
    Int4 within = ~Int4{};
    for (int32_t p = first; p <= count; p += 2) {
        const Float4 half = UnroundedTexels(points[p], points[p + 1], c.offsetPairs) + 0.5f;
        within &= WithinRoundingLimit(half);
        const Int4 rounded = RoundHalvesWithinLimit(half);
        std::memcpy(texels + p, &rounded, sizeof rounded);
    }
    return LaneMask(within) == 0xF;
}

// FindTexels lane by lane, for the rare points with texels beyond the rounding's limit.
void FindTexelsEachLane(const PieceConstants& c, const Float4* points, int32_t first, int32_t count,
                        TexelPair* texels) {
    for (int32_t p = first; p <= count; p += 2) {
        const Int4 rounded =
            RoundEachLane(UnroundedTexels(points[p], points[p + 1], c.offsetPairs));
        std::memcpy(texels + p, &rounded, sizeof rounded);
    }
}

// FindTexels of a piece's start and its ends, each point found as the pass comes to it instead of
// all stored first and loaded again: the point before plus its segment's change, added in the
// order FindEnds adds them.
[[gnu::always_inline]] inline bool FindTexelsAlong(const PieceConstants& c, Float4 start,
                                                   const Float4* changes, int32_t fullCount,
                                                   int32_t ends, TexelPair* texels) {
    Float4 point = start;
    Int4 within = ~Int4{};
    const auto find = [&](int32_t p, Float4 first, Float4 second) __attribute__((always_inline)) {
        const Float4 half = UnroundedTexels(first, second, c.offsetPairs) + 0.5f;
        within &= WithinRoundingLimit(half);
        const Int4 rounded = RoundHalvesWithinLimit(half);
        std::memcpy(texels + p, &rounded, sizeof rounded);
    };
    int32_t p = 0;
    for (; p < ends; p += 2) {
        const Float4 second = point + changes[p >= fullCount];
        find(p, point, second);
        // Past the last end when it is the second of its pair: then never used.
        point = second + changes[p + 1 >= fullCount];
    }
    // A lone last point goes with itself.
    if (p == ends) find(p, point, point);
    return LaneMask(within) == 0xF;
}

// Segments of one level waiting to go to its segment routine together, up to a batch of them.
struct PendingSegments {
    SpanSegment segments[kSegmentBatch];
    int32_t count;
    int32_t pixels;
    MipChoice level;
};

[[gnu::always_inline]] inline void DrawPending(PendingSegments& pending, SpanInput& span,
                                               const SpanDispatchTable& table) {
    span.pixels = pending.level.pixels;
    SegmentRoutineFor(table, pending.level.sizeIndex)(span, pending.segments, pending.count);
    span.destination += pending.pixels;
    pending.count = 0;
    pending.pixels = 0;
}

// Adds the segment, drawing the waiting ones first when its level differs or the batch is full.
[[gnu::always_inline]] inline void AddSegment(PendingSegments& pending, SpanSegment segment,
                                              const PieceConstants& c, SpanInput& span,
                                              const SpanDispatchTable& table) {
    const MipChoice level = LevelOf(segment, c);
    if (pending.count == kSegmentBatch || (pending.count && level.pixels != pending.level.pixels))
        DrawPending(pending, span, table);
    pending.level = level;
    pending.segments[pending.count++] = segment;
    pending.pixels += segment.count;
}

// Adds the segments between the texels of slots 0 .. count, the first full ones full steps long
// and the rest, if any, rest pixels.
[[gnu::always_inline]] inline void AddSegments(PendingSegments& pending, const TexelPair* texels,
                                               int32_t count, int32_t full, int32_t rest,
                                               const PieceConstants& c, SpanInput& span,
                                               const SpanDispatchTable& table) {
    for (int32_t i = 0; i < full; ++i)
        AddSegment(pending, SegmentBetween(texels[i], texels[i + 1], c.step, true, c.stepLog2), c,
                   span, table);
    if (full < count)
        AddSegment(pending,
                   SegmentBetween(texels[count - 1], texels[count], rest, false, c.stepLog2), c,
                   span, table);
}

// The segments of a piece of more than one from its start's numerators on, for
// DrawPerspectivePiece: the texels of a batch of its ends are found first, then the segments
// built and drawn. Out of line: its batches and registers would weigh on every piece otherwise.
[[gnu::noinline]] void DrawSegmentedPiece(const PieceConstants& c, Float4 numerators,
                                          int32_t fullCount, int32_t rest, SpanInput& span,
                                          const SpanDispatchTable& table) {
    const int32_t ends = fullCount + (rest > 0 ? 1 : 0);  // segment ends after the start
    const Float4 changes[2] = {c.fullChange, c.perX * static_cast<float>(rest)};
    PendingSegments pending;
    pending.count = 0;
    pending.pixels = 0;
    pending.level = {c.sizeIndex, c.pixels};
    // Slot 0 holds the start of the batch's first segment: the piece's start in the first batch,
    // found with its ends, then the last end of the batch before.
    Float4 points[kEndBatch + 2];
    alignas(16) TexelPair texels[kEndBatch + 2];
    points[0] = numerators;
    for (int32_t found = 0; found < ends;) {
        const int32_t count = std::min(ends - found, kEndBatch);
        FindEnds(points, changes, found, fullCount, count);
        const int32_t first = found == 0 ? 0 : 1;
        if (!FindTexels(c, points, first, count, texels))
            FindTexelsEachLane(c, points, first, count, texels);
        AddSegments(pending, texels, count, std::min(count, fullCount - found), rest, c, span,
                    table);
        points[0] = points[count];
        texels[0] = texels[count];
        found += count;
    }
    if (pending.count) DrawPending(pending, span, table);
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

// The segment, scaled to the level, through the level's routine; the light level after it.
[[gnu::always_inline]] inline int32_t DrawOnlySegment(MipChoice level, SpanInput& span,
                                                      SpanSegment& segment,
                                                      const SpanDispatchTable& table) {
    span.pixels = level.pixels;
    SegmentRoutineFor(table, level.sizeIndex)(span, &segment, 1);
    return span.lightLevel;
}

// True for a piece of pixels drawn to a destination by a routine of the texture's size.
[[gnu::always_inline]] inline bool DrawnByARoutine(const PieceConstants& c, const QueuedPiece& p) {
    return p.x0 < p.x1 && p.destination && SegmentRoutineFor(*p.table, c.sizeIndex);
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
        return DrawOnlySegment(LevelOf(segment, c), span, segment, *p.table);
    }
    DrawSegmentedPiece(c, numerators, counts.full, counts.rest, span, *p.table);
    return span.lightLevel;
}

// The pieces of one polygon, held so that their segments are found in one pass: nothing is drawn
// between one piece's division and the next, so that the core overlaps them instead of each
// waiting behind the stores and branches of the piece before it. Pieces of one polygon never
// overlap and each brings its own light, so drawing them later changes no pixel; they are still
// drawn in the order they came. A piece of several segments has the texels of its start and
// ends found in that pass too while they fit the batch's texels.
constexpr int32_t kPieceBatch = 64;
constexpr int32_t kHeldTexels = 1024;
// A held piece drawn from its segment, from its held texels, or by DrawPerspectivePiece.
enum class HeldKind : uint8_t { OneSegment, Texels, AsItComes };
struct PieceBatch {
    QueuedPiece pieces[kPieceBatch];
    SpanSegment segments[kPieceBatch];
    int32_t firstTexel[kPieceBatch];
    HeldKind kind[kPieceBatch];
    TexelPair texels[kHeldTexels];
    // The one-segment pieces shorter than a full segment, whose texels are rounded and steps
    // found two pieces to a register once every piece's division is done: their pieces, counts
    // and texels + 0.5 (u, v of the start, then of the end), a slot to spare for a lone last
    // piece. Each field of their segments is written once, so that each of the routine's loads
    // of a segment finds it in one store.
    int32_t partial[kPieceBatch];
    int32_t partialCount[kPieceBatch + 1];
    Float4 partialHalves[kPieceBatch + 1];
    // The levels of the texture of the last batch drawn, if any.
    MipLadder ladder;
    bool ladderFound;
    int32_t count;
};

// A one-segment piece shorter than a full segment into slot n of the batch's partial pieces.
[[gnu::always_inline]] inline void HoldPartialSegment(const PieceConstants& c, PieceBatch& batch,
                                                      int32_t i, int32_t n, Float4 numerators,
                                                      int32_t rest) {
    const Float4 end = numerators + c.perX * static_cast<float>(rest);
    batch.partialHalves[n] = UnroundedTexels(numerators, end, c.offsetPairs) + 0.5f;
    batch.partial[n] = i;
    batch.partialCount[n] = rest;
}

// The low (first) or high half of the register into the two int32s from at.
template <bool kHigh>
[[gnu::always_inline]] inline void StoreHalf(int32_t* at, Int4 lanes) {
    if constexpr (kHigh)
        _mm_storeh_pd(reinterpret_cast<double*>(at), reinterpret_cast<__m128d>(lanes));
    else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(at), reinterpret_cast<__m128i>(lanes));
}

// The segment's u and v, then its steps, from a half of the registers of two segments' texels
// and steps, stored as they lie, without moving them into one register first: the routines
// read each field alone.
template <bool kHighTexels, bool kHighSteps>
[[gnu::always_inline]] inline void StoreHalves(SpanSegment& segment, int32_t count, Int4 texels,
                                               Int4 steps) {
    segment.count = count;
    StoreHalf<kHighTexels>(&segment.u, texels);
    StoreHalf<kHighSteps>(&segment.du, steps);
}

// The segments of the n held partial pieces as SegmentAcross finds them, two pieces to a
// register; false, with them unfinished, when a texel lies beyond the rounding's limit.
[[gnu::always_inline]] inline bool FindPartialSegments(PieceBatch& batch, int32_t n) {
    batch.partialHalves[n] = Float4{};
    batch.partialCount[n] = 1;
    using Uint4 = uint32_t __attribute__((vector_size(16)));
    Int4 within = ~Int4{};
    for (int32_t k = 0; k < n; k += 2) {
        const Float4 first = batch.partialHalves[k];
        const Float4 second = batch.partialHalves[k + 1];
        within &= WithinRoundingLimit(first) & WithinRoundingLimit(second);
        const Int4 a = RoundHalvesWithinLimit(first);
        const Int4 b = RoundHalvesWithinLimit(second);
        // Beyond the limit the differences may wrap; the batch is then found again.
        const auto starts = reinterpret_cast<Uint4>(__builtin_shufflevector(a, b, 0, 1, 4, 5));
        const auto ends = reinterpret_cast<Uint4>(__builtin_shufflevector(a, b, 2, 3, 6, 7));
        const float firstReciprocal = ReciprocalOf(batch.partialCount[k]);
        const float secondReciprocal = ReciprocalOf(batch.partialCount[k + 1]);
        const Int4 steps = RoundToIntLanes(
            __builtin_convertvector(reinterpret_cast<Int4>(ends - starts), Float4) *
            Float4{firstReciprocal, firstReciprocal, secondReciprocal, secondReciprocal});
        StoreHalves<false, false>(batch.segments[batch.partial[k]], batch.partialCount[k], a,
                                  steps);
        if (k + 1 == n) break;
        StoreHalves<false, true>(batch.segments[batch.partial[k + 1]], batch.partialCount[k + 1], b,
                                 steps);
    }
    return LaneMask(within) == 0xF;
}

// The full segments between texels[0 .. full] (texels within the rounding's limit, so that their
// differences fit 32 bits) into segments, two to a register; false when one needs a smaller
// level.
[[gnu::always_inline]] inline bool BuildFullSegments(const PieceConstants& c,
                                                     const TexelPair* texels, int32_t full,
                                                     SpanSegment* segments) {
    constexpr int32_t kLargest = (2 << 16) - 1;  // the largest step of the texture's own level
    const auto stepsFrom = [&](int32_t i) __attribute__((always_inline)) {
        Int4 from, to;
        std::memcpy(&from, texels + i, sizeof from);
        std::memcpy(&to, texels + i + 1, sizeof to);
        return std::pair{from, (to - from) >> c.stepLog2};
    };
    Int4 minified{};
    int32_t i = 0;
    for (; i + 1 < full; i += 2) {
        const auto [from, steps] = stepsFrom(i);
        minified |= (steps > kLargest) | (steps < -kLargest);
        StoreHalves<false, false>(segments[i], c.step, from, steps);
        StoreHalves<true, true>(segments[i + 1], c.step, from, steps);
    }
    if (i < full) {
        const auto [from, steps] = stepsFrom(i);
        const Int4 last = (steps > kLargest) | (steps < -kLargest);
        minified |= __builtin_shufflevector(last, last, 0, 1, 0, 1);
        StoreHalves<false, false>(segments[i], c.step, from, steps);
    }
    return LaneMask(minified) == 0;
}

// The segments [first, end) of one level through its routine, then the destination past them.
[[gnu::always_inline]] inline void DrawRun(SpanInput& span, const SpanDispatchTable& table,
                                           MipChoice level, const SpanSegment* segments,
                                           int32_t first, int32_t end, int32_t pixels) {
    span.pixels = level.pixels;
    SegmentRoutineFor(table, level.sizeIndex)(span, segments + first, end - first);
    span.destination += pixels;
}

// A piece of several segments, no more ends than a batch, drawn from the texels of its start
// and ends, all within the rounding's limit. Its segments are built in place and each run of
// one level goes to the level's routine from there. Most such pieces keep the texture's own
// level throughout: their full segments need no level choice.
[[gnu::noinline]] void DrawSegmentsBetween(const PieceConstants& c, const MipLadder& ladder,
                                           const TexelPair* texels, SegmentCounts counts,
                                           SpanInput& span, const SpanDispatchTable& table) {
    SpanSegment segments[kEndBatch];
    const bool kept = BuildFullSegments(c, texels, counts.full, segments);
    int32_t end = counts.full;
    if (counts.rest > 0) {
        // SegmentBetween's rest, its differences in the texels' register.
        Int4 from;
        std::memcpy(&from, texels + end, sizeof from);
        const Int4 differences = __builtin_shufflevector(from, from, 2, 3, 2, 3) - from;
        const Int4 steps =
            RoundLanes(__builtin_convertvector(differences, Float4) * ReciprocalOf(counts.rest), 3);
        StoreHalves<false, false>(segments[end], counts.rest, from, steps);
        ++end;
    }
    MipChoice level{c.sizeIndex, c.pixels};
    int32_t first = 0;  // the run's first segment
    int32_t i = kept ? counts.full : 0;
    int32_t pixels = kept ? counts.full * c.step : 0;  // the run's
    for (; i < end; ++i) {
        const MipChoice next = LevelOnLadder(ladder, segments[i]);
        if (i > first && next.pixels != level.pixels) {
            DrawRun(span, table, level, segments, first, i, pixels);
            first = i;
            pixels = 0;
        }
        level = next;
        pixels += segments[i].count;
    }
    DrawRun(span, table, level, segments, first, end, pixels);
}

// Draws the held pieces as DrawPerspectivePiece would, and empties the batch; the raster state's
// light level ends as the last piece leaves it.
void DrawHeldPieces(const PieceConstants& c, PieceBatch& batch) {
    const int32_t count = batch.count;
    batch.count = 0;
    const MipChoice top{c.sizeIndex, c.pixels};
    const MipChoice& last = batch.ladder.rungs[0].level;
    if (!batch.ladderFound || last.sizeIndex != top.sizeIndex || last.pixels != top.pixels) {
        batch.ladder = MipLadderFrom(top.sizeIndex, top.pixels);
        batch.ladderFound = true;
    }
    int32_t held = 0;  // texel slots taken
    int32_t partial = 0;
    for (int32_t i = 0; i < count; ++i) {
        const QueuedPiece& p = batch.pieces[i];
        const SegmentCounts counts = CountsOf(c, p.x0, p.x1);
        batch.kind[i] = HeldKind::AsItComes;
        if (!DrawnByARoutine(c, p)) continue;
        if (OneSegment(counts)) {
            batch.kind[i] = HeldKind::OneSegment;
            if (counts.full == 1)
                batch.segments[i] = OnlySegment(c, NumeratorsAt(c, p.y, p.x0), counts);
            else
                HoldPartialSegment(c, batch, i, partial++, NumeratorsAt(c, p.y, p.x0),
                                   counts.rest);
            continue;
        }
        const int32_t ends = counts.full + (counts.rest > 0 ? 1 : 0);
        if (ends > kEndBatch || held + ends + 2 > kHeldTexels) continue;
        const Float4 changes[2] = {c.fullChange, c.perX * static_cast<float>(counts.rest)};
        if (!FindTexelsAlong(c, NumeratorsAt(c, p.y, p.x0), changes, counts.full, ends,
                             batch.texels + held))
            continue;
        batch.kind[i] = HeldKind::Texels;
        batch.firstTexel[i] = held;
        held += ends + 2;
    }
    if (!FindPartialSegments(batch, partial)) {
        for (int32_t k = 0; k < partial; ++k) {
            const int32_t i = batch.partial[k];
            const QueuedPiece& p = batch.pieces[i];
            batch.segments[i] =
                OnlySegment(c, NumeratorsAt(c, p.y, p.x0), CountsOf(c, p.x0, p.x1));
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        const QueuedPiece& p = batch.pieces[i];
        if (batch.kind[i] == HeldKind::AsItComes) {
            rs.lightLevel = DrawPerspectivePiece(c, p);
            continue;
        }
        SpanInput span = InputOf(c, p);
        if (batch.kind[i] == HeldKind::OneSegment) {
            SpanSegment& segment = batch.segments[i];
            rs.lightLevel =
                DrawOnlySegment(LevelOnLadder(batch.ladder, segment), span, segment, *p.table);
            continue;
        }
        DrawSegmentsBetween(c, batch.ladder, batch.texels + batch.firstTexel[i],
                            CountsOf(c, p.x0, p.x1), span, *p.table);
        rs.lightLevel = span.lightLevel;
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
    // The frame's rows, kept here as the pieces' stores could change the raster state's copy as
    // far as the compiler knows.
    uint8_t* firstRow;  // null without frame memory
    ptrdiff_t rowStride;
    uint8_t* rowStart;  // null without frame memory
    int32_t xl;
    int64_t leftLight;
    int64_t lightStep;
    int32_t pieceLightStep;  // the light step the row's pieces are drawn with
    uint8_t flatColour;
};

// The textured pieces of the polygon RasterizeWorld walks, drawn when it is full and at the
// polygon's end.
PieceBatch worldPieces{};

// Draws the free piece [x0, x1) of row y, or holds it when it is textured; an unshaded piece's
// light is 0.
template <bool kShaded>
[[gnu::always_inline]] inline void DrawPiece(RowPieces& row, int32_t y, int32_t x0, int32_t x1) {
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
        HoldPiece(row.constants, worldPieces,
                  {y, x0, x1, light, kShaded ? row.pieceLightStep : 0, destination, row.table});
    }
    // The walk's rows and columns lie inside the frame.
    if (row.depths) HoldSurfaceDepthsInside(y, x0, x1);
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

// The columns Clamp32((x + k x step) >> 16) of an edge at rows k = 0 .. kBlockRows - 1, which
// are the columns its row-by-row steps reach.
[[gnu::target("avx512f,avx512dq")]] void EdgeColumns(int64_t x, int64_t step, int32_t* columns) {
    const __m512i firstRows = _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7);
    const __m512i steps = _mm512_set1_epi64(step);
    const __m512i first =
        _mm512_add_epi64(_mm512_set1_epi64(x), _mm512_mullo_epi64(firstRows, steps));
    const __m512i later = _mm512_add_epi64(first, _mm512_slli_epi64(steps, 3));
    // One store, which the block's load of all sixteen forwards from.
    const __m512i columnsOfBoth = _mm512_inserti64x4(
        _mm512_castsi256_si512(_mm512_cvtsepi64_epi32(_mm512_srai_epi64(first, 16))),
        _mm512_cvtsepi64_epi32(_mm512_srai_epi64(later, 16)), 1);
    _mm512_storeu_si512(columns, columnsOfBoth);
}

// RasterizeWorld's walk of the polygon's rows, one copy for each of the choices that hold for
// the whole polygon, so that a row tests none of them. A see-through polygon's rows are saved;
// its light step is still found for every row, as the saved spans' drawing may read it. Runs of
// kBlockRows rows on the same two edges are cut together where the CPU allows.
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
    const bool blocks = !kSeeThrough && RowBlocksFit();
    constexpr int64_t kBlockSpan = int64_t{kBlockRows - 1} * kFixedOne;
    // The row's light and the state its pieces read.
    const auto beginRow = [&](int32_t y, int32_t xl, int32_t xr, int64_t leftLight,
                              int64_t rightLight) {
        int64_t lightStep = 0;
        if constexpr (kShaded) {
            const bool flat = (leftLight >> 16) == (rightLight >> 16);
            lightStep = flat ? 0 : LightStepOver(rightLight - leftLight, xr - xl);
            if constexpr (!kSeeThrough) {
                pieces.table = flat ? &WorldFlatShadedSpan : &WorldGouraudSpan;
                pieces.leftLight = leftLight;
                pieces.lightStep = lightStep;
                if (!pieces.textured)
                    pieces.flatColour =
                        ShadeTable[ShadeRowOf(leftLight) * kPaletteSize + (rs.colour & 0xFF)];
            }
        }
        rs.lightStep = Clamp32(lightStep);
        if constexpr (!kSeeThrough) {
            pieces.xl = xl;
            pieces.pieceLightStep = Clamp32(lightStep);
            pieces.rowStart =
                pieces.firstRow ? pieces.firstRow + static_cast<ptrdiff_t>(y) * pieces.rowStride
                                : nullptr;
        }
    };
    while (row < endY) {
        if (row >= left.endY && !TakeWorldEdge(left, right, row, n, false)) break;
        if (row >= right.endY && !TakeWorldEdge(right, left, row, n, true)) break;
        const auto y = static_cast<int32_t>(row >> 16);
        if (blocks && row + kBlockSpan < endY && row + kBlockSpan < left.endY &&
            row + kBlockSpan < right.endY && y + kBlockRows <= limits.rows) {
            RowBlock block;
            EdgeColumns(left.x, left.xStep, block.left);
            EdgeColumns(right.x, right.xStep, block.right);
            DrawRowBlockWithin(
                limits, view, y, block,
                [&](int32_t k) {
                    beginRow(y + k, block.left[k], block.right[k], left.light + k * left.lightStep,
                             right.light + k * right.lightStep);
                },
                [&](int32_t k, int32_t x0, int32_t x1) __attribute__((always_inline)) {
                    DrawPiece<kShaded>(pieces, y + k, x0, x1);
                });
            row += kBlockRows * kFixedOne;
            left.x += kBlockRows * left.xStep;
            right.x += kBlockRows * right.xStep;
            if constexpr (kShaded) {
                left.light += kBlockRows * left.lightStep;
                right.light += kBlockRows * right.lightStep;
            }
            continue;
        }
        const int32_t xl = Clamp32(left.x >> 16);
        const int32_t xr = Clamp32(right.x >> 16);
        if (xr > xl) {
            beginRow(y, xl, xr, left.light, right.light);
            if constexpr (kSeeThrough) {
                DeferRowPiecesWithin(limits, y, xl, xr);
            } else {
                DrawRowPiecesWithin(limits, view, y, xl, xr, [&](int32_t x0, int32_t x1) {
                    DrawPiece<kShaded>(pieces, y, x0, x1);
                });
            }
        }
        row += kFixedOne;
        left.x += left.xStep;
        right.x += right.xStep;
        if constexpr (kShaded) {
            left.light += left.lightStep;
            right.light += right.lightStep;
        }
    }
}

// GCC's straight-line vectorizer gathers each held piece's 32-bit fields into a register lane by
// lane for one wide store, which costs the walk more than the plain stores it replaces.
#if defined(__GNUC__) && !defined(__clang__)
#define PLAIN_PIECE_STORES __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define PLAIN_PIECE_STORES
#endif

// Walks the polygon's rows and hands every row's free pieces to DrawPiece (or saves them for a
// see-through polygon).
PLAIN_PIECE_STORES void RasterizeWorld(bool lit) {
    PolygonRows rows{};
    if (!FindPolygonRows((lit ? 3 : 2), rows)) return;
    // Every field but the constants, which are found with the first textured piece and read
    // only after it: clearing their block for every polygon would cost more than the rest.
    RowPieces pieces;
    pieces.constantsFound = false;
    pieces.textured = rs.pixels != nullptr;
    pieces.depths = UsesZBuffer();
    pieces.table = &WorldTexturedSpan;
    pieces.firstRow = rs.firstRow;
    pieces.rowStride = rs.rowStride;
    pieces.rowStart = nullptr;
    pieces.xl = 0;
    pieces.leftLight = 0;
    pieces.lightStep = 0;
    pieces.pieceLightStep = 0;
    pieces.flatColour = static_cast<uint8_t>(rs.colour);
    const bool shaded = lit && ShadeTable;
    if (rs.colour < 0) {
        shaded ? WalkWorldRows<true, true>(rows, pieces) : WalkWorldRows<true, false>(rows, pieces);
    } else {
        shaded ? WalkWorldRows<false, true>(rows, pieces)
               : WalkWorldRows<false, false>(rows, pieces);
    }
    if (worldPieces.count > 0) DrawHeldPieces(pieces.constants, worldPieces);
    if (pieces.depths) WriteHeldSurfaceDepths();
}

// What the saved spans of the polygon LoadSeeThroughPolygon loaded last share; valid only while
// seeThroughLoaded holds.
PieceConstants seeThroughConstants{};
bool seeThroughLoaded = false;

// The saved spans DrawSeeThroughSpans holds, of the polygon seeThroughConstants describes.
PieceBatch seeThroughPieces{};

// The whole span's depths, the texels left unwritten included; held until the saved spans of
// the polygon are all drawn.
void WriteSeeThroughDepths(int32_t y, int32_t x0, int32_t x1) {
    if (UsesZBuffer()) WriteSurfaceDepths(y, x0, x1);
}
void HoldSeeThroughDepths(int32_t y, int32_t x0, int32_t x1) {
    if (UsesZBuffer()) HoldSurfaceDepths(y, x0, x1);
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
        HoldSeeThroughDepths(y, x0, x1);
    }
    WriteHeldSurfaceDepths();
    return pixels;
}

void DrawHeldSeeThroughSpans() {
    if (seeThroughPieces.count > 0) DrawHeldPieces(seeThroughConstants, seeThroughPieces);
}
