// The texture cache: streams the pixels of the "TEXTURES" textures from the archive on demand,
// within a byte budget, evicting the least recently used through its own file handle.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/texture.h"

struct WorldModel;

struct TextureCacheState {
    int32_t budget;   // bytes
    int32_t total;    // bytes of the resident blocks read through the cache
    std::FILE* file;  // the archive, opened again by InitTextureCache for the whole run
};

extern TextureCacheState TextureCache;

// Reads the open archive's "TEXTURES" section, finds each texture's pixel section (one shorter
// than the texture needs counts as absent) and opens the cache's own handle on the archive's
// file. False when the section is missing or malformed or the file does not open again.
bool InitTextureCache(int32_t budget);

// The texture's pixel block. A streamed texture that is not resident is read through the cache,
// first evicting the resident streamed texture with the smallest last use (+300 while
// referenced) as long as the total exceeds the budget; when nothing is left to evict it is still
// made resident, and the total exceeds the budget until later evictions. A texture without a
// pixel section, or whose section reads short, or read while the cache has no file, gets black
// for the missing texels. Null only for a null texture or when memory runs out.
TexturePixelBlock* MakeTextureResident(Texture* texture);

// Frees a streamed texture's pixel block and lowers the total; textures that own their pixels
// keep them, since nothing could read them back. Nothing for null.
void DropTexturePixels(Texture* texture);

// Makes the textures of the world's polygons resident, nearest the point first, until the next
// one would exceed the budget; true when it stopped because the budget is full.
bool PrefetchTextures(WorldModel* world, float x, float y, float z);
