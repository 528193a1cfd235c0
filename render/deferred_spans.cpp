/*
 * Keeps see-through spans on two stacks, one of spans and one of polygons that each own a run of
 * them. A caller notes the span count, pushes its spans, then passes the noted count to
 * RecordDeferredPolygon, which gives the run its owner. FinishFrame fills the spans still free,
 * then pops the polygons, taking each run off the top of the span stack. The background has to
 * come first, or it could overwrite see-through pixels.
 */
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

// The difference from savedBefore is the polygon's run: with 40 spans before and 47 now it records
// 7. A polygon that saved nothing takes no entry.
void RecordDeferredPolygon(const WorldPolygon* polygon, int32_t savedBefore) {
    DeferredSpanStacks& d = DeferredSpans;
    const int32_t saved = d.spanCount - savedBefore;
    if (saved <= 0) return;
    if (d.polygonCount >= kDeferredPolygonCapacity) {
        // Runs are popped by length alone, so spans left here without an owner would be drawn as
        // another polygon's.
        d.spanCount = savedBefore;
        ++d.droppedPolygons;
        return;
    }
    d.polygons[d.polygonCount++] = {polygon, saved};
}

namespace {

// Every span still free gets the background colour (and, with a depth buffer, depth 0).
void FillFreeSpans(const RenderView& view, int32_t height) {
    const SpanBuffer& sb = TheSpanBuffer;
    if (sb.rowsWithFreeSpans <= 0) return;
    const auto background = static_cast<uint8_t>(BackgroundColour());
    const bool depths = UsesZBuffer();
    // The rows are cut to those that exist: a topRow of -2 and a bottomBound of 210 at height 200
    // give rows 0 to 199.
    const int32_t first = sb.topRow > 0 ? sb.topRow : 0;
    const int32_t end = sb.bottomBound < height ? sb.bottomBound : height;
    int64_t filled = 0;
    for (int32_t y = first; y < end; ++y) {
        // Without pixel memory the depths are still cleared and the lengths still counted.
        uint8_t* row =
            view.firstRow ? view.firstRow + static_cast<ptrdiff_t>(y) * view.rowStride : nullptr;
        const RowOfSpans spans = FreeSpansOf(y);
        for (int32_t i = 0; i < sb.spanCounts[y]; ++i) {
            const FreeSpan& span = spans[i];
            if (row) FillFlatSpan(row + span.start, span.end - span.start, background);
            if (depths) ClearDepthSpan(view.width, view.height, y, span.start, span.end);
            filled += span.end - span.start;
        }
    }
    TheRenderStats.PixelsDrawn += static_cast<int32_t>(filled);
}

}  // namespace

void FinishFrame(const RenderView& view) {
    const SpanBuffer& sb = TheSpanBuffer;
    // The smaller height keeps each row index valid for both the view and the span buffer.
    const int32_t height = view.height < sb.height ? view.height : sb.height;
    FillFreeSpans(view, height);
    // A see-through polygon without a drawable texture shows the view's see-through colour as
    // a checkerboard; one that maps a texture still counts its whole length, as a texel span
    // does.
    DeferredSpanStacks& d = DeferredSpans;
    const auto seeThrough = static_cast<uint8_t>(view.seeThroughColour);
    while (d.polygonCount > 0) {
        const DeferredPolygon polygon = d.polygons[--d.polygonCount];
        const WorldPolygon* source = polygon.polygon;
        const bool textured = source && source->mapping;
        const bool drawable =
            textured && LoadSeeThroughPolygon(view, source->mapping,
                                              source->owner ? source->owner->worldMatrix : nullptr);
        // Never more than the stack still holds, so spanCount cannot fall below 0.
        const int32_t count = polygon.spanCount < d.spanCount ? polygon.spanCount : d.spanCount;
        if (count <= 0) continue;
        // The lowered count is also the index of the run's first span: 47 less 7 gives 40, and the
        // run is 40 to 46.
        d.spanCount -= count;
        const DeferredSpan* first = d.spans + d.spanCount;
        int32_t pixels = 0;
        if (drawable) {
            pixels = DrawSeeThroughSpans(view, height, first, first + count);
        } else {
            // The polygon's spans from its last saved to its first.
            for (const DeferredSpan* span = first + count; span != first;) {
                --span;
                if (!SavedSpanFits(*span, height, view.width)) continue;
                if (uint8_t* row = view.firstRow) {
                    row += static_cast<ptrdiff_t>(span->row) * view.rowStride;
                    FillCheckerSpan(row, span->row, span->x0, span->x1, seeThrough);
                }
                pixels += span->x1 - span->x0;
            }
        }
        DrawHeldSeeThroughSpans();
        if (textured) {
            d.texturedPixels += pixels;
            if (!drawable) TheRenderStats.PixelsDrawn += pixels;
        }
    }
    d.spanCount = 0;
}
