// Treats its input as a world archive: starts the texture cache on it with a small budget, makes
// every texture resident, builds mip levels, looks textures up by id and remaps them to another
// palette, checking that the cache's total stays the sum of the resident streamed blocks.
#include <cstdint>

#include "engine/memory_pool.h"
#include "engine/palette.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "engine/world_archive.h"
#include "fuzz/fuzz_input.h"

namespace {

void CheckTotal() {
    int64_t resident = 0;
    for (const Texture* t = TextureList.first; t; t = t->next) {
        if (t->pixels && t->streamed) resident += t->pixelBytes;
    }
    if (resident != TextureCache.total) __builtin_trap();
}

void UseTextures() {
    int32_t index = 0;
    for (Texture* t = TextureList.first; t; t = t->next, ++index) {
        t->lastUse = index % 3;
        if (!MakeTextureResident(t)) continue;
        BuildMipmaps(t);
        CheckTotal();
    }
    for (Texture* t = TextureList.first; t; t = t->next) {
        Texture* found = GetTextureById(t->id);
        if (found && !IsMappableTexture(found)) __builtin_trap();
        ReleaseTexture(found);
    }
    int32_t red[64], green[64], blue[64];
    for (int32_t i = 0; i < 64; ++i) {
        red[i] = i * 4;
        green[i] = 255 - i * 4;
        blue[i] = i * 2;
    }
    SetPalette(64, red, green, blue);
    for (Texture* t = TextureList.first; t; t = t->next)
        DropTexturePixels(t);
    CheckTotal();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = InputAsFile(data, size);
    if (!path) return 0;
    if (OpenArchive(path)) {
        const bool ready = InitTextureCache(65536);
        CloseArchive();
        if (ready) UseTextures();
    }
    FreeAllTextures();
    PoolReleaseAll();
    return 0;
}
