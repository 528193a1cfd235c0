#include "render/deferred_spans.h"

#include <cstddef>

#include "engine/polygon.h"
#include "engine/scene_node.h"
#include "render/raster_state.h"
#include "render/render_stats.h"
#include "render/span_buffer.h"
#include "render/spans/flat_span.h"
#include "render/world_raster.h"
#include "render/z_buffer.h"

DeferredSpanStacks DeferredSpans;

void ResetDeferredSpans() {
    DeferredSpans.spanCount = 0;
    DeferredSpans.polygonCount = 0;
    DeferredSpans.droppedSpans = 0;
    DeferredSpans.droppedPolygons = 0;
    DeferredSpans.texturedPixels = 0;
}

bool PushDeferredSpan(int32_t row, int32_t x0, int32_t x1) {
    DeferredSpanStacks& d = DeferredSpans;
    if (d.spanCount >= kDeferredSpanCapacity) {
        ++d.droppedSpans;
        return false;
    }
    d.spans[d.spanCount++] = {static_cast<int16_t>(row), static_cast<int16_t>(x0),
                              static_cast<int16_t>(x1)};
    return true;
}

void RecordDeferredPolygon(const WorldPolygon* polygon, int32_t savedBefore) {
    DeferredSpanStacks& d = DeferredSpans;
    const int32_t saved = d.spanCount - savedBefore;
    if (saved <= 0) return;
    if (d.polygonCount >= kDeferredPolygonCapacity) {
        d.spanCount = savedBefore;
        ++d.droppedPolygons;
        return;
    }
    d.polygons[d.polygonCount++] = {polygon, saved};
}

void FinishFrame(const RenderView& view) {
    const SpanBuffer& sb = TheSpanBuffer;
    const auto background = static_cast<uint8_t>(BackgroundColour());
    const int32_t height = view.height < sb.height ? view.height : sb.height;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row =
            view.firstRow ? view.firstRow + static_cast<ptrdiff_t>(y) * view.rowStride : nullptr;
        for (int32_t entry = sb.rowHeads[y]; entry >= 0; entry = sb.pool[entry].next) {
            const FreeSpan& span = sb.pool[entry];
            if (row) FillFlatSpan(row + span.start, span.end - span.start, background);
            if (UsesZBuffer()) ClearDepthSpan(view.width, view.height, y, span.start, span.end);
            TheRenderStats.PixelsDrawn += span.end - span.start;
        }
    }
    // A see-through polygon without a drawable texture shows the view's see-through colour as
    // a checkerboard; one that maps a texture still counts its whole length, as a texel span
    // does.
    DeferredSpanStacks& d = DeferredSpans;
    const auto seeThrough = static_cast<uint8_t>(view.seeThroughColour);
    RasterState& raster = TheRasterState;
    while (d.polygonCount > 0) {
        const DeferredPolygon polygon = d.polygons[--d.polygonCount];
        const WorldPolygon* source = polygon.polygon;
        const bool textured = source && source->mapping;
        const bool drawable =
            textured && LoadSeeThroughPolygon(view, source->mapping,
                                              source->owner ? source->owner->worldMatrix : nullptr);
        for (int32_t i = 0; i < polygon.spanCount && d.spanCount > 0; ++i) {
            const DeferredSpan span = d.spans[--d.spanCount];
            if (span.row < 0 || span.row >= height || span.x0 < 0 || span.x1 > view.width ||
                span.x0 >= span.x1) {
                continue;
            }
            uint8_t* row = view.firstRow
                               ? view.firstRow + static_cast<ptrdiff_t>(span.row) * view.rowStride
                               : nullptr;
            if (drawable) {
                raster.spanRow = span.row;
                raster.spanX0 = span.x0;
                raster.spanX1 = span.x1;
                raster.spanDestination = row ? row + span.x0 : nullptr;
                RasterizeSeeThroughSpan();
            } else {
                if (row) FillCheckerSpan(row, span.row, span.x0, span.x1, seeThrough);
                if (textured) TheRenderStats.PixelsDrawn += span.x1 - span.x0;
            }
            if (textured) d.texturedPixels += span.x1 - span.x0;
        }
    }
    d.spanCount = 0;
}
