// The walk over a level's segments that the portable and the wide segment routines share.
#pragma once

#include <cstdint>

#include "render/render_stats.h"
#include "render/spans/span_routine.h"

// Draws the segments one after another from span.destination on, skipping empty ones, and adds
// their pixels to PixelsDrawn; drawRun(destination, count, u, v, du, dv) draws one run of at
// least one pixel, u and v with the bias added, and returns the pixels it wrote. Returns the
// pixels written.
template <typename RunDrawer>
[[gnu::always_inline]] inline int32_t DrawSegmentList(const SpanInput& span,
                                                      const SpanSegment* segments,
                                                      int32_t segmentCount,
                                                      const RunDrawer& drawRun) {
    const auto bias = static_cast<uint32_t>(span.texelBias);
    uint8_t* destination = span.destination;
    int32_t counted = 0;
    int32_t written = 0;
    for (int32_t s = 0; s < segmentCount; ++s) {
        const SpanSegment& segment = segments[s];
        if (segment.count <= 0) continue;
        written += drawRun(destination, segment.count, static_cast<uint32_t>(segment.u) + bias,
                           static_cast<uint32_t>(segment.v) + bias,
                           static_cast<uint32_t>(segment.du), static_cast<uint32_t>(segment.dv));
        destination += segment.count;
        counted += segment.count;
    }
    TheRenderStats.PixelsDrawn += counted;
    return written;
}
