// The front ends of world polygons: they count the polygon, keep the texture's last use, hand the
// polygon to the span driver and record a see-through polygon's saved spans for FinishFrame.
// A polygon without a texture the span routines can draw is filled flat with its colour, lit
// rows through the shade table.
#pragma once

#include <cstdint>

#include "render/render_view.h"

struct PolygonFragment;
struct WorldPolygon;

// ScreenPoint records (x, y).
void DrawTexturedWorldPolygon(const RenderView& view, const int32_t* first, const int32_t* end,
                              PolygonFragment* fragment);
// LitScreenPoint records (x, y, light level).
void DrawShadedWorldPolygon(const RenderView& view, const int32_t* first, const int32_t* end,
                            PolygonFragment* fragment);
// ScreenPoint records of a whole world polygon, as the sorted-list frame draws it.
void DrawTexturedSortedPolygon(const RenderView& view, const int32_t* first, const int32_t* end,
                               const WorldPolygon* polygon);
