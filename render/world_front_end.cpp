#include "render/world_front_end.h"

#include "engine/fragment.h"
#include "engine/polygon.h"
#include "engine/scene_node.h"
#include "render/deferred_spans.h"
#include "render/render_stats.h"
#include "render/world_raster.h"

namespace {

void DrawWorld(const RenderView& view, const int32_t* first, const int32_t* end, int32_t stride,
               PolygonFragment* fragment) {
    const WorldPolygon* polygon = fragment->polygon;
    ++TheRenderStats.PolygonsRendered;
    const int32_t pixelsBefore = TheRenderStats.PixelsDrawn;
    const int32_t savedBefore = DeferredSpans.spanCount;
    const float* nodeMatrix = polygon->owner ? polygon->owner->worldMatrix : nullptr;
    LoadWorldPolygon(view, first, end, stride, polygon->colour, polygon->mapping, nodeMatrix);
    if (stride == 3) {
        RasterizeWorldShaded();
    } else {
        RasterizeWorldTextured();
    }
    if (polygon->colour < 0) RecordDeferredPolygon(fragment, savedBefore);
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
