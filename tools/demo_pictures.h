// Procedural drawings for scene textures beyond the stock ones: surface patterns for walls and
// floors, the frames of effect sequences, and the cockpit overlay pictures, whose transparent
// texels carry the overlay colour key.
#pragma once

#include <cstdint>

#include "texture_writer.h"

// The colour the overlays' transparent texels are drawn in; the palette keeps exactly one entry
// nearest to it.
constexpr Rgb kOverlayKey{255, 0, 255};

// Metal plates of cell x cell texels with darker seams and a rivet in each corner.
TexelGenerator PanelTexels(Rgb plate, Rgb seam, int32_t cell);
// Lines of one texel every cell texels on a background.
TexelGenerator GridTexels(Rgb background, Rgb line, int32_t cell);
// Bars of two texels every cell texels with see-through texels between them.
TexelGenerator GrilleTexels(Rgb bar, int32_t cell);
// Adds repeatable noise of up to +-amplitude to each component of another drawing.
TexelGenerator GrainTexels(TexelGenerator base, int32_t amplitude, uint32_t seed);
// Frame `frame` of `frames` of a burst that grows and cools from the hot colour to the cool
// one, ragged at its rim, on see-through texels.
TexelGenerator BurstTexels(Rgb hot, Rgb cool, int32_t frame, int32_t frames, int32_t width,
                           int32_t height, uint32_t seed);
// The 640 x 480 cockpit: a key-coloured window over rows 0 to 311 framed by struts, and the
// instrument panel below it.
TexelGenerator CockpitTexels();
// The pilot's hands on the controls in pose 1..9 (5 the neutral pose), 320 x 160, drawn for
// the panel's centre rectangle.
TexelGenerator HandsTexels(int32_t pose);
// A muzzle flash, 290 x 212, at the lower left (left) or lower right corner on the key colour.
TexelGenerator MuzzleTexels(bool left);
