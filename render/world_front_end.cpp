#include "render/world_front_end.h"

#include "engine/fragment.h"
#include "engine/palette.h"
#include "engine/pass_stamp.h"
#include "engine/polygon.h"
#include "engine/texture.h"
#include "engine/texture_mapping.h"
#include "render/deferred_spans.h"
#include "render/render_stats.h"
#include "render/span_buffer.h"

namespace {

// The shade-table row of the polygon's average light level.
int32_t AverageShadeRow(const int32_t* first, const int32_t* end) {
    int64_t sum = 0;
    int32_t n = 0;
    for (const int32_t* v = first; v < end; v += 3, ++n)
        sum += v[2];
    const int64_t level = n ? sum / n : 0;
    return level < 0                              ? 0
           : level >= int64_t{kShadeLevels} << 16 ? kShadeLevels - 1
                                                  : static_cast<int32_t>(level >> 16);
}

void DrawWorld(const RenderView& view, const int32_t* first, const int32_t* end, int32_t stride,
               PolygonFragment* fragment) {
    const WorldPolygon* polygon = fragment->polygon;
    ++TheRenderStats.PolygonsRendered;
    const int32_t pixelsBefore = TheRenderStats.PixelsDrawn;
    const int32_t savedBefore = DeferredSpans.spanCount;
    if (polygon->colour < 0) {
        ScanPolygon(view, first, end, stride, SpanAction::kDefer, 0);
        RecordDeferredPolygon(fragment, savedBefore);
    } else {
        if (polygon->mapping && polygon->mapping->texture) {
            polygon->mapping->texture->lastUse = PassStamp;
        }
        int32_t colour = polygon->colour & 0xFF;
        if (stride == 3 && ShadeTable) {
            colour = ShadeTable[AverageShadeRow(first, end) * kPaletteSize + colour];
        }
        ScanPolygon(view, first, end, stride, SpanAction::kFill, colour);
    }
    if (TheRenderStats.PixelsDrawn != pixelsBefore) ++TheRenderStats.PolygonsVisible;
}

}  // namespace

void DrawTexturedWorldPolygon(const RenderView& view, const int32_t* first, const int32_t* end,
                              PolygonFragment* fragment) {
    DrawWorld(view, first, end, 2, fragment);
}

void DrawShadedWorldPolygon(const RenderView& view, const int32_t* first, const int32_t* end,
                            PolygonFragment* fragment) {
    DrawWorld(view, first, end, 3, fragment);
}
