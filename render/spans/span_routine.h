// Span routines: the loops that write one horizontal run of texels of one mip level, directly or
// through the shade table, one routine per pixel rule and level size, reached through a dispatch
// table per rule. They only write pixels; which pixels are visible is decided before them.
#pragma once

#include <cstdint>

// A level's texel of this value leaves the pixel under it unwritten in the see-through family.
constexpr uint8_t TransparentTexel = 0xFF;

// Entries of a dispatch table: indices 0..15 are the level sizes (32 << (i mod 4)) x
// (32 << (i / 4)); 16..20 the square levels 16, 8, 4, 2 and 1.
constexpr int32_t kSpanSizeCount = 21;

// What the span drivers hand a routine for one run.
struct SpanInput {
    uint8_t* destination;  // first pixel of the run
    int32_t count;         // pixels; none are written when below 1
    int32_t u;             // 16.16 texels in this level; they wrap
    int32_t v;
    int32_t du;  // 16.16 steps per pixel
    int32_t dv;
    const uint8_t* pixels;      // the level's texels, row-major, one row per level width
    int32_t texelBias;          // 16.16, added to u and to v before the first pixel
    const uint8_t* shadeTable;  // 32 rows of 256 (shaded families only)
    int32_t lightLevel;         // 16.16; the integer part selects the row, kept within 0..31
    int32_t lightStep;          // 16.16 per pixel (Gouraud families only)
};

// Writes the run, adds its count to PixelsDrawn and returns the pixels written (fewer for the
// see-through family). The Gouraud routines leave lightLevel at the value for the pixel after
// the run.
using SpanRoutine = int32_t (*)(SpanInput& span);

// One of several runs of a level drawn one after another: count pixels from u, v (16.16 texels in
// the level, before the bias) in steps of du, dv.
struct SpanSegment {
    int32_t count;
    int32_t u;
    int32_t v;
    int32_t du;
    int32_t dv;
};

// Draws the segments one after another from span.destination on, with the span's level, bias,
// shade table and light, the Gouraud light carrying on from segment to segment; the span's count,
// u, v and steps are not read. Counts, returns and leaves lightLevel as a SpanRoutine does for
// the whole. The perspective driver hands a piece's segments of one level over at once, saving a
// call per segment.
using SegmentRoutine = int32_t (*)(SpanInput& span, const SpanSegment* segments,
                                   int32_t segmentCount);

struct SpanDispatchTable {
    SpanRoutine entries[kSpanSizeCount];
    SegmentRoutine segments[kSpanSizeCount];
};

// The families' tables hold the portable routines until start-up (before main) puts the wide
// ones in, on a CPU that runs them; both draw the same bytes.
extern SpanDispatchTable WorldTexturedSpan;    // texel
extern SpanDispatchTable WorldGouraudSpan;     // shade row stepping along the run
extern SpanDispatchTable WorldFlatShadedSpan;  // one shade row for the run
extern SpanDispatchTable SeeThroughSpan;       // texel, TransparentTexel left unwritten
extern SpanDispatchTable ModelTexturedSpan;
extern SpanDispatchTable ModelGouraudSpan;
extern SpanDispatchTable ModelFlatShadedSpan;

// The pixel rules of the families; a model family runs its world family's routines.
enum class SpanRule : int32_t { Texel, Gouraud, FlatShaded, SeeThrough };
constexpr int32_t kSpanRuleCount = 4;

// The rule's portable routines, whichever the families' tables hold.
const SpanDispatchTable& PortableSpanTable(SpanRule rule);

// The sides of the level of a size index in 0..20, as powers of two.
constexpr int32_t SpanLevelLog2Width(int32_t sizeIndex) {
    return sizeIndex < 16 ? 5 + sizeIndex % 4 : 20 - sizeIndex;
}
constexpr int32_t SpanLevelLog2Height(int32_t sizeIndex) {
    return sizeIndex < 16 ? 5 + sizeIndex / 4 : 20 - sizeIndex;
}

// The size index of a level-0 texture of sides 1 << log2Width by 1 << log2Height:
// (log2Height - 5) x 4 + (log2Width - 5); -1 unless both lie in 5..8.
int32_t TextureSizeIndex(int32_t log2Width, int32_t log2Height);

// The table's routine for the size index; null for an index outside 0..20. Inline: the span
// drivers ask for every segment.
inline SpanRoutine SpanRoutineFor(const SpanDispatchTable& table, int32_t sizeIndex) {
    if (sizeIndex < 0 || sizeIndex >= kSpanSizeCount) return nullptr;
    return table.entries[sizeIndex];
}

// The same for the segment routines.
inline SegmentRoutine SegmentRoutineFor(const SpanDispatchTable& table, int32_t sizeIndex) {
    if (sizeIndex < 0 || sizeIndex >= kSpanSizeCount) return nullptr;
    return table.segments[sizeIndex];
}
