// Textures: 8-bit palette images with their mip levels in one pixel block, kept in one list in
// load order, shared by name (bitmaps) or by id (mappings, meshes) and reference-counted.
#pragma once

#include <cstdint>

#include "engine/property_list.h"

// Both sides of every texture lie in 32..1024 texels; the overlay pictures (the cockpit is
// 640 x 480) need no more, and the pixel layout below has no room for smaller level-0 images.
constexpr int32_t kMinTextureSide = 32;
constexpr int32_t kMaxTextureSide = 1024;
// Textures that polygons and meshes map are powers of two from 32 to 256 on each side, the
// sizes the span routines cover.
constexpr int32_t kMinMappedLog2 = 5;
constexpr int32_t kMaxMappedLog2 = 8;
// The square levels 16, 8, 4, 2 and 1 at the end of every pixel block.
constexpr int32_t kSquareLevelBytes = 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2 + 1;

// A texture's pixel block holds the texels of all its levels, one byte each, one level after the
// other: level 0 (width x height, row 0 first), then levels of half the width and height as long
// as both sides of the previous level were at least 64, then the square levels 16 x 16 .. 1 x 1.
using TexturePixelBlock = uint8_t;

struct Texture {
    int32_t references;
    int32_t lastUse;  // PassStamp of the last frame that drew it; -1 when never used
    PropertyList properties;
    int32_t remapLevel;  // 0 colours kept, 1 indices renumbered, 2 colours changed
    int32_t log2Width;   // smallest k with 2^k >= width
    int32_t log2Height;
    int32_t width;
    int32_t height;
    char* name;  // pool block of its length + 1
    int32_t id;  // NameHash of the name; a placeholder keeps the id it was made for
    int32_t pixelBytes;
    TexturePixelBlock* pixels;  // null while not resident
    Texture* next;
    Texture* previous;
    int32_t sectionOffset;  // of its pixel section in the archive; -1 without one
    int32_t placeholder;    // 1 for a texture made up for an unknown id
    // 1 for a texture of the "TEXTURES" section: its pixels come and go through the texture
    // cache. Other textures own their pixels from creation and are never evicted.
    int32_t streamed;
};

struct TextureListHead {
    Texture* first;
    Texture* last;
};

extern TextureListHead TextureList;

// The sum of w x h over the levels with both sides at least 32 (halving both after each), plus
// 341 for the square levels.
int32_t TexturePixelBytes(int32_t width, int32_t height);

// Whether the levels BuildMipmaps makes for this size are all counted by TexturePixelBytes:
// true for every power of two from 32 up, false for sizes such as 48 or 640 x 480 whose halving
// reaches a side below 32.
bool MipLevelsFit(int32_t width, int32_t height);

// Whether polygons and meshes may map the texture: sides 2^log2 with log2 in 5..8.
bool IsMappableTexture(const Texture* texture);

// A black texture of that size (sides in 32..1024) with count 1, its mip levels built where they
// fit, linked at the end of the list; null for a bad size or name or when memory runs out.
Texture* CreateTexture(const char* name, int32_t width, int32_t height);

// id := NameHash of the name; appended to the list.
void LinkTexture(Texture* texture);

// Packed reader of one texture record, for ReadReference.
bool ReadTexture(Texture* texture);

// Replaces every texture, the palette and both tables by the open "TEXTURES" section; false on a
// short or malformed section, which leaves the palette and the tables as they were and the list
// empty.
bool ReadTextureTable();

// For id 0 null. The first mappable texture with that id gains a reference; otherwise a 32 x 32
// black placeholder named "TextureID=%08X" with that id and count 1 is made.
Texture* GetTextureById(int32_t id);

// Count + 1; nothing for null.
Texture* AddTextureRef(Texture* texture);

// Count - 1 (never below 0); a placeholder is freed at 0. Nothing for null.
void ReleaseTexture(Texture* texture);

// Frees properties, name and pixels, unlinks and frees the record.
void FreeTexture(Texture* texture);

void FreeAllTextures();

// Fills the smaller levels from level 0; does nothing for a texture without pixels or whose size
// the layout cannot hold (MipLevelsFit).
void BuildMipmaps(Texture* texture);
