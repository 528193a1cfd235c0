// See-through polygons must not hide what lies behind them: their free spans are saved while the
// walk draws front to back and drawn by FinishFrame at the end, farthest polygon first.
#pragma once

#include <cstdint>

#include "render/render_view.h"

struct WorldPolygon;

constexpr int32_t kDeferredSpanCapacity = 50000;
constexpr int32_t kDeferredPolygonCapacity = 1000;

struct DeferredSpan {
    int16_t row;
    int16_t x0;
    int16_t x1;  // exclusive
};

struct DeferredPolygon {
    const WorldPolygon* polygon;
    int32_t spanCount;  // its spans lie on top of those of the polygon before it
};

struct DeferredSpanStacks {
    DeferredSpan spans[kDeferredSpanCapacity];
    int32_t spanCount;
    DeferredPolygon polygons[kDeferredPolygonCapacity];
    int32_t polygonCount;
    // Dropped this frame: spans beyond the span capacity, polygons beyond the polygon capacity.
    int32_t droppedSpans;
    int32_t droppedPolygons;
    int32_t texturedPixels;  // the lengths of the textured spans FinishFrame drew
};

extern DeferredSpanStacks DeferredSpans;

// A saved span lies within the rows below height and the columns below width, and is not empty.
inline bool SavedSpanFits(const DeferredSpan& span, int32_t height, int32_t width) {
    return span.row >= 0 && span.row < height && span.x0 >= 0 && span.x1 <= width &&
           span.x0 < span.x1;
}

// Empties both stacks and the dropped counts.
void ResetDeferredSpans();
// Saves one span; false (counted as dropped) when the stack is full. Inline: the rows of every
// see-through polygon save their spans through it.
inline bool PushDeferredSpan(int32_t row, int32_t x0, int32_t x1) {
    DeferredSpanStacks& d = DeferredSpans;
    if (d.spanCount >= kDeferredSpanCapacity) {
        ++d.droppedSpans;
        return false;
    }
    d.spans[d.spanCount++] = {static_cast<int16_t>(row), static_cast<int16_t>(x0),
                              static_cast<int16_t>(x1)};
    return true;
}
// Records the spans saved since savedBefore as the polygon's; when the polygon stack is full
// they are dropped again, so that every saved span belongs to a recorded polygon.
void RecordDeferredPolygon(const WorldPolygon* polygon, int32_t savedBefore);

// Fills every span still free with the background colour, then draws the deferred see-through
// spans, the last recorded polygon first. The free spans stay as they were.
void FinishFrame(const RenderView& view);
