// Treats its input as a world archive: starts the texture cache on it with a small budget, makes
// every texture resident, builds mip levels, looks textures up by id and remaps them to another
// palette, checking that the cache's total stays the sum of the resident streamed blocks.
#include <cstdint>

#include "engine/palette.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "engine/world_archive.h"
#include "fuzz/fuzz_input.h"

namespace {

constexpr int32_t kRemapColours = 16;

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
    // Few colours, so that the tables the new palette rebuilds stay a small part of the run.
    int32_t red[kRemapColours], green[kRemapColours], blue[kRemapColours];
    for (int32_t i = 0; i < kRemapColours; ++i) {
        red[i] = i * 16;
        green[i] = 255 - i * 16;
        blue[i] = i * 8;
    }
    SetPalette(kRemapColours, red, green, blue);
    for (Texture* t = TextureList.first; t; t = t->next)
        DropTexturePixels(t);
    CheckTotal();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const PoolBalance balance;
    if (OpenInputArchive(data, size)) {
        const bool ready = InitTextureCache(16384);
        CloseArchive();
        if (ready) UseTextures();
    }
    FreeAllTextures();
    return 0;
}
