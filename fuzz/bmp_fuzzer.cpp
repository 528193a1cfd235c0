// Treats its input as a bitmap file and loads it as a texture with power-of-two sizing, taking its
// colours as the palette, and without, fitted to that palette.
#include <cstdint>

#include "engine/bmp.h"
#include "engine/palette.h"
#include "engine/texture.h"
#include "fuzz/fuzz_input.h"

namespace {

// Taking a bitmap's colours as the palette builds the shade table, 32 nearest-colour searches per
// colour over all the others: only a bitmap of few colours takes it, so that a run stays short.
// One of more colours is fitted to a fixed palette of that many.
constexpr uint32_t kTakenColours = 16;

// The count of colours the header gives, 0 standing for 256; 0 when the input is too short.
uint32_t HeaderColours(const uint8_t* data, size_t size) {
    constexpr size_t kColoursUsed = 46;
    if (size < kColoursUsed + 4) return 0;
    const uint32_t used = uint32_t{data[kColoursUsed]} | uint32_t{data[kColoursUsed + 1]} << 8 |
                          uint32_t{data[kColoursUsed + 2]} << 16 |
                          uint32_t{data[kColoursUsed + 3]} << 24;
    return used == 0 ? kMaxBmpColours : used;
}

// Whether the palette is the fixed one, installed by an earlier run and left as it was since.
bool fixedPalette = false;

// Each run starts from the fixed palette or from a blank one, with empty colour caches, so that
// what the caches met in the runs before does not change it.
void UsePalette(bool fixed) {
    if (!fixed || !fixedPalette) {
        ThePalette = {};
        if (fixed) {
            int32_t red[kTakenColours], green[kTakenColours], blue[kTakenColours];
            for (uint32_t i = 0; i < kTakenColours; ++i) {
                red[i] = static_cast<int32_t>(i * 16);
                green[i] = static_cast<int32_t>(255 - i * 16);
                blue[i] = static_cast<int32_t>(i * 8 + 64);
            }
            SetPalette(kTakenColours, red, green, blue);
        }
    }
    EmptyColourCaches();
    fixedPalette = fixed;
}

void CheckTexture(const Texture* t) {
    if (!t) return;
    if (t->width < kMinTextureSide || t->height < kMinTextureSide || !t->pixels ||
        t->pixelBytes != TexturePixelBytes(t->width, t->height)) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const PoolBalance balance;
    const char* path = InputAsFile(data, size);
    if (!path) return 0;
    FreeAllTextures();
    const bool fitted = HeaderColours(data, size) > kTakenColours;
    UsePalette(fitted);
    if (fitted) CreateTexture("anchor", 32, 32);
    Texture* mapped = LoadBmpTexture(path, true);
    CheckTexture(mapped);
    if (mapped && !IsMappableTexture(mapped)) __builtin_trap();
    // A texture already in the list keeps the palette, so the second load fits the file to it.
    FreeAllTextures();
    CreateTexture("anchor", 32, 32);
    CheckTexture(LoadBmpTexture(path, false));
    FreeAllTextures();
    return 0;
}
