/*
 * Fills a texture's first level from a generator and finds the mean colour of what it shows, both
 * by way of the current palette, which must be installed first.
 */
#include "texel_passes.h"

#include "engine/palette.h"

void DrawTexels(Texture& texture, const TexelGenerator& generator) {
    for (int32_t y = 0; y < texture.height; ++y) {
        for (int32_t x = 0; x < texture.width; ++x) {
            const Texel texel = generator(x, y);
            const Rgb& c = texel.colour;
            // A see-through texel takes the reserved index, whatever its colour.
            texture.pixels[y * texture.width + x] = static_cast<uint8_t>(
                texel.seeThrough ? kSeeThroughIndex : MatchColour(c.red, c.green, c.blue));
        }
    }
}

int32_t MeanTexelColour(const Texture& texture, int32_t none) {
    // Sums are 64 bits wide so that large textures cannot overflow them.
    int64_t sum[3] = {}, count = 0;
    for (int32_t i = 0; i < texture.width * texture.height; ++i) {
        const int32_t c = texture.pixels[i];
        if (c == kSeeThroughIndex) continue;
        sum[0] += ThePalette.red[c], sum[1] += ThePalette.green[c], sum[2] += ThePalette.blue[c];
        ++count;
    }
    // Avoids a division by zero when nothing is visible.
    if (count == 0) return none;
    return MatchColour(static_cast<int32_t>(sum[0] / count), static_cast<int32_t>(sum[1] / count),
                       static_cast<int32_t>(sum[2] / count));
}
