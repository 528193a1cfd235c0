/*
 * Leads three entry points into DrawWorld, which loads the polygon, runs the rasterizer and
 * compares global counters before and after to learn what was drawn. The number of ints per
 * corner, 2 or 3, picks the textured or the shaded rasterizer.
 */
#include "render/world_front_end.h"

#include "engine/fragment.h"
#include "engine/polygon.h"
#include "engine/scene_node.h"
#include "render/deferred_spans.h"
#include "render/render_stats.h"
#include "render/world_raster.h"
#include "render/z_buffer.h"

namespace {

void DrawWorld(const RenderView& view, const int32_t* first, const int32_t* end, int32_t stride,
               const WorldPolygon* polygon) {
    ++TheRenderStats.PolygonsRendered;
    const int32_t pixelsBefore = TheRenderStats.PixelsDrawn;
    // Read before rasterizing: it marks where this polygon's saved spans begin for
    // RecordDeferredPolygon.
    const int32_t savedBefore = DeferredSpans.spanCount;
    const float* nodeMatrix = polygon->owner ? polygon->owner->worldMatrix : nullptr;
    const bool textured =
        LoadWorldPolygon(view, first, end, stride, polygon->colour, polygon->mapping, nodeMatrix);
    // Runs after LoadWorldPolygon, whose result tells whether there is a texture; an untextured
    // polygon takes its depth gradients from here. See-through ones, with a negative colour, are
    // left out.
    if (!textured && polygon->colour >= 0 && UsesZBuffer()) LoadPlaneDepthGradients(polygon);
    if (stride == 3) {
        RasterizeWorldShaded();
    } else {
        RasterizeWorldTextured();
    }
    if (polygon->colour < 0) RecordDeferredPolygon(polygon, savedBefore);
    if (TheRenderStats.PixelsDrawn != pixelsBefore) ++TheRenderStats.PolygonsVisible;
}

}  // namespace

void DrawTexturedWorldPolygon(const RenderView& view, const int32_t* first, const int32_t* end,
                              PolygonFragment* fragment) {
    DrawWorld(view, first, end, 2, fragment->polygon);
}

void DrawShadedWorldPolygon(const RenderView& view, const int32_t* first, const int32_t* end,
                            PolygonFragment* fragment) {
    DrawWorld(view, first, end, 3, fragment->polygon);
}

void DrawTexturedSortedPolygon(const RenderView& view, const int32_t* first, const int32_t* end,
                               const WorldPolygon* polygon) {
    DrawWorld(view, first, end, 2, polygon);
}
