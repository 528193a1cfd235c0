// The writer's passes over every texel of a texture: drawing it from its generator and the mean
// colour of what it shows.
#pragma once

#include <cstdint>

#include "engine/texture.h"
#include "texture_writer.h"

// Fills the texture's first level, row by row, with the generator's texels matched to the
// palette.
void DrawTexels(Texture& texture, const TexelGenerator& generator);

// The palette entry nearest the mean colour of the texels of the first level that are not
// see-through; `none` when every one is.
int32_t MeanTexelColour(const Texture& texture, int32_t none);
