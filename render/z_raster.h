// The front ends and span drivers of the z-buffered model path: model polygons walked row by row
// without the span buffer, every pixel between the edges handed to a depth-tested span routine,
// u, v and light affine, w = 1 / z linear on the screen.
#pragma once

#include <cstdint>

#include "render/render_view.h"

struct Texture;

// x, y: 16.16 pixels; w: 1 / z; u, v: 16.16 texels of the full-size texture; light: a 16.16
// shade level. Polygons run counter-clockwise on the screen, as for the other front ends.
struct DepthScreenVertex {
    int32_t x, y;
    float w;
    int32_t u, v;
};
struct LitDepthScreenVertex {
    int32_t x, y;
    float w;
    int32_t u, v, light;
};

// Nothing without a depth buffer that fits the view or without a texture; no counter changes
// (the span routines count their pixels).
void DrawZTexturedModelPolygon(const RenderView& view, const DepthScreenVertex* first,
                               const DepthScreenVertex* end, Texture* texture);
void DrawZShadedModelPolygon(const RenderView& view, const LitDepthScreenVertex* first,
                             const LitDepthScreenVertex* end, Texture* texture);

// Whether the rows' starts and steps are rounded with the rounding instruction of AVX2 CPUs,
// which is quicker than the portable form and gives the same values (there the texel family's
// wide routines are taken inline); chosen before main. Cleared, the portable row walk runs; set
// only where this CPU has the instruction.
bool CpuRoundsZRowsInOneInstruction();
extern bool ZRowsRoundInOneInstruction;
// RoundToInt as those rows take it; only where CpuRoundsZRowsInOneInstruction().
int32_t RoundZRowValueInOneInstruction(float value);

// The drivers, on the polygon and texture the raster state holds.
void RasterizeZTextured();
void RasterizeZShaded();
