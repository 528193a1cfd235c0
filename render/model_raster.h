// The front ends and span drivers of model polygons: texture coordinates and light levels are
// carried along the edges and stepped affinely across each row, cut against the span buffer.
#pragma once

#include <cstdint>

#include "render/render_view.h"

struct Texture;

// ScreenVertex records (x, y, u, v).
void DrawTexturedModelPolygon(const RenderView& view, const int32_t* first, const int32_t* end,
                              Texture* texture);
// LitScreenVertex records (x, y, u, v, light level).
void DrawShadedModelPolygon(const RenderView& view, const int32_t* first, const int32_t* end,
                            Texture* texture);

// n / d for d > 0, truncated toward zero as the 64-bit division gives it: the drivers' steps
// across a row of width d, found for the widths of model rows by multiplication.
int64_t DivideByRowWidth(int64_t n, int64_t d);

// The drivers, over the polygon and texture loaded into the raster state.
void RasterizeModelTextured();
void RasterizeModelShaded();
