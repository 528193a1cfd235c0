// Treats its input as a bitmap file and loads it as a texture with power-of-two sizing, taking its
// colours as the palette, and without, fitted to that palette.
#include <cstdint>

#include "engine/bmp.h"
#include "engine/memory_pool.h"
#include "engine/texture.h"
#include "fuzz/fuzz_input.h"

namespace {

void CheckTexture(const Texture* t) {
    if (!t) return;
    if (t->width < kMinTextureSide || t->height < kMinTextureSide || !t->pixels ||
        t->pixelBytes != TexturePixelBytes(t->width, t->height)) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = InputAsFile(data, size);
    if (!path) return 0;
    FreeAllTextures();
    Texture* mapped = LoadBmpTexture(path, true);
    CheckTexture(mapped);
    if (mapped && !IsMappableTexture(mapped)) __builtin_trap();
    // A texture already in the list keeps the palette, so the second load fits the file to it.
    FreeAllTextures();
    CreateTexture("anchor", 32, 32);
    CheckTexture(LoadBmpTexture(path, false));
    FreeAllTextures();
    PoolReleaseAll();
    return 0;
}
