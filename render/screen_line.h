// Lines in whole screen pixels: straight into the frame (markers, wireframe) or only into the
// pixels still free in the span buffer (line polygons and two-corner fragments).
#pragma once

#include <cstdint>

#include "render/render_view.h"

// Cuts the segment to the screen 0..width-1 x 0..height-1; false when nothing of it is on the
// screen. The ends come back inside the screen, whatever their size going in.
bool ClipLineToScreen(int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1, int32_t width,
                      int32_t height);

// In the colour when solid is not 0 (the end point itself not written), else dashed, four pixels
// of every eight remapped through the contrast table (the end point included).
void DrawLine2D(const RenderView& view, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                int32_t colour, int32_t solid);

// Writes the colour only into free pixels, each then taken out of its span; pattern 0 draws four
// steps of every eight, 1 all of them. Lines leave the rows-with-free-spans count alone.
void DrawSpanBufferLine(const RenderView& view, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                        int32_t colour, int32_t pattern);
// The same line taken one pixel at a time in its order, whatever its slope. DrawSpanBufferLine
// takes a shallow solid line's rows whole, and leaves the same pixels, spans and counts.
void DrawSpanBufferLineByPixel(const RenderView& view, int32_t x0, int32_t y0, int32_t x1,
                               int32_t y1, int32_t colour, int32_t pattern);
void DrawSolidSpanBufferLine(const RenderView& view, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                             int32_t colour);
