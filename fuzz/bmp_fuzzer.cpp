// Treats its input as a bitmap file and loads it as a texture with power-of-two sizing, taking its
// colours as the palette, and without, fitted to that palette.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "engine/bmp.h"
#include "engine/memory_pool.h"
#include "engine/texture.h"

namespace {

int BitmapFile() {
    static const int fd = memfd_create("bitmap", 0);
    return fd;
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
    const int fd = BitmapFile();
    if (fd < 0 || ftruncate(fd, 0) != 0 ||
        pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        return 0;
    }
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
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
