// The depth-tested span routines of the z-buffered model path: each pixel of a run is written,
// and its depth stored, only when the run's depth there is at least the stored one. One routine
// per full-size texture level, reached through a dispatch table per pixel rule.
#pragma once

#include <cstdint>

// Entries of a depth-tested table: the level sizes (32 << (i mod 4)) x (32 << (i / 4)) of the
// size index; these routines always read a texture's full-size level.
constexpr int32_t kZSpanSizeCount = 16;

struct ZSpanInput {
    uint8_t* destination;  // first pixel of the run
    uint32_t* depths;      // the depth buffer's value of the first pixel
    int32_t count;         // pixels; nothing happens below 1
    int32_t u;             // 16.16 texels of the full-size level; they wrap
    int32_t v;
    int32_t du;  // 16.16 steps per pixel
    int32_t dv;
    const uint8_t* pixels;      // the full-size level, row-major
    float w;                    // 1 / z at the first pixel
    float dw;                   // its step per pixel
    const uint8_t* shadeTable;  // 32 rows of 256 (Gouraud family only)
    int32_t lightLevel;         // 16.16 at the first pixel
    int32_t lightStep;          // 16.16 per pixel
};

// Adds count to PixelsDrawn, drawn or not. The light level is not handed back.
using ZSpanRoutine = void (*)(const ZSpanInput& span);

struct ZSpanDispatchTable {
    ZSpanRoutine entries[kZSpanSizeCount];
};

// The routines this CPU runs, chosen once before main: the wide ones (AVX-512), sixteen pixels at a
// time, where it has them, else the portable ones; both write the same pixels and depths.
extern ZSpanDispatchTable ZTexturedSpan;  // texel
extern ZSpanDispatchTable ZGouraudSpan;   // shade row stepping along the run

const ZSpanDispatchTable& PortableZSpanTable(bool shaded);
// Null where this CPU (or its operating system) does not run the wide routines.
const ZSpanDispatchTable* WideZSpanTable(bool shaded);

// The table's routine for the size index; null for an index outside 0..15.
inline ZSpanRoutine ZSpanRoutineFor(const ZSpanDispatchTable& table, int32_t sizeIndex) {
    if (sizeIndex < 0 || sizeIndex >= kZSpanSizeCount) return nullptr;
    return table.entries[sizeIndex];
}
