// Builds a palette and a set of textures with the engine's own palette, shade-table and mip-level
// code, and writes them as the "TEXTURES" section and one pixel section per texture, so that
// what the archive holds is what the engine would compute.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive_writer.h"

struct Rgb {
    int32_t red = 0;
    int32_t green = 0;
    int32_t blue = 0;
};

// A texel of a drawn texture: a colour matched to the palette, or see-through (index 255).
struct Texel {
    Rgb colour;
    bool seeThrough = false;
};

// The texel at column x, row y (row 0 at the top) of a texture width x height.
using TexelGenerator = std::function<Texel(int32_t x, int32_t y)>;

struct TextureSpec {
    std::string name;     // of the texture and its pixel section: 1..20 characters
    std::string bmpPath;  // an 8-bit bitmap file; empty for a drawn texture
    TexelGenerator generator;
    int32_t width = 0;  // of a drawn texture
    int32_t height = 0;
    // Overlay pictures keep their size (both sides 32..1024) and have no mip levels; every
    // other texture is mapped: a bitmap is fitted to powers of two from 32 to 256, and a drawn
    // texture must have such sides.
    bool overlay = false;
};

struct TextureSetSpec {
    // At most 256 colours, components 0..255; entry 255 becomes white. Empty: the colours of
    // the first texture, which must then be a bitmap.
    std::vector<Rgb> palette;
    std::vector<TextureSpec> textures;
};

// Replaces the engine's textures, palette and tables by the set. Throws WriteError naming the
// texture at fault.
void BuildTextures(const TextureSetSpec& set);

// Writes the engine's palette, tables and texture list as "TEXTURES", then each texture's pixels
// as a section of its name.
void WriteTextureSections(ArchiveWriter& archive);

// Stock drawings.
TexelGenerator SolidTexels(Rgb colour);
TexelGenerator CheckerTexels(Rgb a, Rgb b, int32_t cell);
TexelGenerator BrickTexels(Rgb brick, Rgb mortar, int32_t brickWidth, int32_t brickHeight);
TexelGenerator GradientTexels(Rgb top, Rgb bottom, int32_t height);
// Each texel's components vary by up to +-amplitude around the colour, repeatably for a seed.
TexelGenerator NoiseTexels(Rgb colour, int32_t amplitude, uint32_t seed);
// A disc of the colour, fading towards its rim, on see-through texels (sprites, flashes).
TexelGenerator DiscTexels(Rgb colour, int32_t width, int32_t height);

// An 8-bit uncompressed bitmap file: 1..256 colours and the rows, top row first, width x height.
struct BmpPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Rgb> colours;
    std::vector<uint8_t> pixels;
};

// The file's bytes; throws WriteError for a picture that breaks the above.
std::string BmpFileBytes(const BmpPicture& picture);
