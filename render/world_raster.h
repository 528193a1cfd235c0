// The span drivers of world polygons: edges walked row by row, each row cut against the span
// buffer's free spans, textures mapped perspective-correct in segments with a mip level per
// segment; see-through polygons only save their free spans for FinishFrame.
#pragma once

#include <cstdint>

#include "render/render_view.h"

struct DeferredSpan;
struct TextureMapping;

// Loads the frame, the vertex array (stride 2 for ScreenPoint, 3 for LitScreenPoint), the
// colour, the mapping and its texture into the raster state. False when the polygon cannot be
// textured (no mapping, a texture outside 32..256 texels a side, or no pixels): the state then
// holds no texture.
bool LoadWorldPolygon(const RenderView& view, const int32_t* first, const int32_t* end,
                      int32_t stride, int32_t colour, TextureMapping* mapping,
                      const float* nodeMatrix);

// The texture and gradients of a saved see-through polygon, drawn in perspective with the step
// length the last polygon left; false when it has no texture the span routines can draw.
bool LoadSeeThroughPolygon(const RenderView& view, TextureMapping* mapping,
                           const float* nodeMatrix);

// ScreenPoint polygons.
void RasterizeWorldTextured();
// LitScreenPoint polygons: one shade row per row when both ends share it, a ramp otherwise.
void RasterizeWorldShaded();
// One saved span of a see-through polygon, its texels of TransparentTexel left unwritten.
void RasterizeSeeThroughSpan();
// The same for the saved spans [first, end), from the last to the first, of the polygon
// LoadSeeThroughPolygon loaded last, with what its spans share found once when it was loaded;
// nothing when that load failed. Spans that do not fit the view's width and the rows below
// height are left out; the pixels of the others. The spans may be held and drawn with others of
// their polygon by DrawHeldSeeThroughSpans (or the next LoadSeeThroughPolygon, which draws the
// held spans first); their depths are written at once.
int32_t DrawSeeThroughSpans(const RenderView& view, int32_t height, const DeferredSpan* first,
                            const DeferredSpan* end);
// Draws the spans DrawSeeThroughSpans holds.
void DrawHeldSeeThroughSpans();
