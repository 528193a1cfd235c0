/*
 * Builds textures in memory or reads them from the packed section, keeps them in one doubly linked
 * list and hands them out by id with a reference count. ReadTextureTable empties the list, reads
 * into scratch storage and loose records, and installs tables and list once the whole section has
 * passed its checks. Records read that way start without pixels and are filled by the texture
 * cache, while created textures own their block; the streamed field tells FreeTexture how to give
 * the pixels back.
 */
#include "engine/texture.h"

#include <cstdio>
#include <cstring>

#include "engine/load_error.h"
#include "engine/memory_pool.h"
#include "engine/name_hash.h"
#include "engine/packed_stream.h"
#include "engine/palette.h"
#include "engine/texture_cache.h"
#include "engine/world_archive.h"

TextureListHead TextureList = {nullptr, nullptr};

namespace {

// The smallest side IsMappableTexture accepts, so a placeholder is found in the list and shared by
// the next request for its id.
constexpr int32_t kPlaceholderSide = 32;

int32_t NameBytes(const char* name) {
    return static_cast<int32_t>(std::strlen(name)) + 1;
}

// The smallest k with 2^k >= size.
int32_t CeilLog2(int32_t size) {
    int32_t k = 0;
    // The limit of 30 keeps the shift inside int32. A size of 48 gives 6, since 32 < 48 <= 64;
    // sizes of 1 or less give 0.
    while (k < 30 && (int32_t{1} << k) < size)
        ++k;
    return k;
}

bool SideInRange(int32_t side) {
    return side >= kMinTextureSide && side <= kMaxTextureSide;
}

// A record with every field cleared.
Texture* NewTextureRecord() {
    auto* texture = PoolAllocRecord<Texture>();
    if (texture) std::memset(texture, 0, sizeof(Texture));
    return texture;
}

}  // namespace

// Reads the record's own fields, then follows its two links, which can read further textures
// through this same function. A bad size stops the read before the links are followed.
bool ReadTexture(Texture* t) {
    std::memset(t, 0, sizeof(Texture));
    SetLoadRecord("texture");
    if (!ReadPropertyList(t->properties) || !ReadInt(&t->remapLevel) || !ReadInt(&t->log2Width) ||
        !ReadInt(&t->log2Height) || !ReadInt(&t->width) || !ReadInt(&t->height) ||
        !ReadString(&t->name) || !ReadInt(&t->id)) {
        return false;
    }
    // Sizes the pixel layout cannot hold, or log2 sizes that do not describe them, would let
    // the mip code or the span routines leave the pixel block.
    if (!SideInRange(t->width) || !SideInRange(t->height) || t->log2Width != CeilLog2(t->width) ||
        t->log2Height != CeilLog2(t->height)) {
        return LoadRefusedHere(
            "texture \"%s\": %d x %d (log2 %d x %d) is not a size of %d..%d "
            "with its log2 sizes",
            PrintableName(t->name).c_str(), t->width, t->height, t->log2Width, t->log2Height,
            kMinTextureSide, kMaxTextureSide);
    }
    return ReadReference<Texture, ReadTexture>(t->previous) &&
           ReadReference<Texture, ReadTexture>(t->next);
}

namespace {

// The records read must form one chain from first to last through next and previous, holding
// every texture of the section once.
bool IsWholeChain(Texture* first, Texture* last) {
    const int32_t count = ReferenceTableObjectCount();
    SetLoadRecord("texture");
    Texture* previous = nullptr;
    int32_t walked = 0;
    for (Texture* t = first; t; t = t->next) {
        if (t->previous != previous || ++walked > count) {
            return LoadRefusedHere("the list of textures loops or is not linked both ways");
        }
        previous = t;
    }
    // A record reached through a link but left out of the chain makes walked fall short of count.
    // An empty section passes: both ends null, 0 walked of 0 read.
    return (previous == last && walked == count) ||
           LoadRefusedHere("the list of textures does not hold the %d records read", count);
}

struct TableScratch {
    int32_t red[kPaletteSize];
    int32_t green[kPaletteSize];
    int32_t blue[kPaletteSize];
    uint8_t contrast[kPaletteSize];
    uint8_t shade[kShadeTableBytes];
};

TableScratch scratch;

// Checked once all three channels are read: back is how far the channel lies behind.
bool InRange(const int32_t* channel, int32_t n, const char* name, int32_t back) {
    for (int32_t i = 0; i < n; ++i) {
        if (channel[i] < 0 || channel[i] > 255) {
            // Each colour takes 4 bytes, so the reported position moves forward with i: with 256
            // colours, red entry 10 lies 3072 - 40 = 3032 bytes back.
            return LoadRefused(name, back - 4 * i, "colour %d holds %d, outside 0..255", i,
                               channel[i]);
        }
    }
    return true;
}

bool ReadTables(int32_t* count, Texture** first, Texture** last) {
    SetLoadRecord("palette");
    int32_t n = 0;
    if (!ReadInt(&n)) return false;
    // Must come before the array reads, since each scratch channel has room for kPaletteSize
    // entries.
    if (n < 0 || n > kPaletteSize) {
        return LoadRefused("colour count", 4, "%d is outside 0..%d", n, kPaletteSize);
    }
    if (!ReadIntArray(scratch.red, n) || !ReadIntArray(scratch.green, n) ||
        !ReadIntArray(scratch.blue, n) || !InRange(scratch.red, n, "red", 12 * n) ||
        !InRange(scratch.green, n, "green", 8 * n) || !InRange(scratch.blue, n, "blue", 4 * n)) {
        return false;
    }
    if (!ReadBytes(scratch.contrast, n) || !ReadBytes(scratch.shade, kShadeTableBytes)) {
        return false;
    }
    *first = *last = nullptr;
    if (!ReadReference<Texture, ReadTexture>(*first) ||
        !ReadReference<Texture, ReadTexture>(*last) || !IsWholeChain(*first, *last)) {
        return false;
    }
    *count = n;
    return true;
}

}  // namespace

// A 64 x 64 texture takes 4096 + 1024 + 341 = 5461 bytes; 128 x 32 takes 4096 + 341 = 4437, as its
// next level would be only 16 high. The sum runs in 64 bits and is capped at INT32_MAX for
// oversized arguments.
int32_t TexturePixelBytes(int32_t width, int32_t height) {
    int64_t bytes = kSquareLevelBytes;
    for (int64_t w = width, h = height; w >= kMinTextureSide && h >= kMinTextureSide;
         w /= 2, h /= 2) {
        bytes += w * h;
    }
    return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

bool MipLevelsFit(int32_t width, int32_t height) {
    if (width < kMinTextureSide || height < kMinTextureSide) return false;
    // 640 x 480 halves to 320 x 240, 160 x 120, 80 x 60 and then 40 x 30, where it fails. 64 x 32
    // never enters the loop and fits.
    while (width > kMinTextureSide && height > kMinTextureSide) {
        width /= 2;
        height /= 2;
        if (width < kMinTextureSide || height < kMinTextureSide) return false;
    }
    return true;
}

// Comparing each side with its power of two turns away sizes such as 48, whose log2 is rounded up
// to 6.
bool IsMappableTexture(const Texture* t) {
    return t && t->log2Width >= kMinMappedLog2 && t->log2Width <= kMaxMappedLog2 &&
           t->log2Height >= kMinMappedLog2 && t->log2Height <= kMaxMappedLog2 &&
           t->width == (int32_t{1} << t->log2Width) && t->height == (int32_t{1} << t->log2Height);
}

Texture* CreateTexture(const char* name, int32_t width, int32_t height) {
    if (!name || !SideInRange(width) || !SideInRange(height)) return nullptr;
    Texture* t = NewTextureRecord();
    if (!t) return nullptr;
    const int32_t nameBytes = NameBytes(name);
    t->name = static_cast<char*>(PoolAlloc(nameBytes));
    t->pixelBytes = TexturePixelBytes(width, height);
    t->pixels = static_cast<TexturePixelBlock*>(PoolAlloc(t->pixelBytes));
    if (!t->name || !t->pixels) {
        PoolFree(t->name, nameBytes);
        PoolFree(t->pixels, t->pixelBytes);
        PoolFreeRecord(t);
        return nullptr;
    }
    std::memcpy(t->name, name, static_cast<size_t>(nameBytes));
    t->width = width;
    t->height = height;
    t->log2Width = CeilLog2(width);
    t->log2Height = CeilLog2(height);
    t->lastUse = -1;
    t->sectionOffset = -1;
    std::memset(t->pixels, MatchColour(0, 0, 0), static_cast<size_t>(t->pixelBytes));
    LinkTexture(t);
    t->references = 1;
    BuildMipmaps(t);
    return t;
}

// Needs the name set, as the id is derived from it. Duplicates are not looked for; GetTextureById
// takes the earliest match.
void LinkTexture(Texture* t) {
    t->id = static_cast<int32_t>(HashName(t->name));
    t->next = nullptr;
    t->previous = TextureList.last;
    if (TextureList.last) {
        TextureList.last->next = t;
    } else {
        TextureList.first = t;
    }
    TextureList.last = t;
}

bool ReadTextureTable() {
    // Frees textures whatever their reference count, so pointers to the old ones must not be used
    // after this.
    FreeAllTextures();
    PlaceShadeTable();
    ThePalette.red[kSeeThroughIndex] = ThePalette.green[kSeeThroughIndex] =
        ThePalette.blue[kSeeThroughIndex] = 255;
    EmptyColourCaches();

    // IsWholeChain compares the list with this table's object count, so the table must start
    // empty.
    ResetReferenceTable();
    int32_t count = 0;
    Texture* first = nullptr;
    Texture* last = nullptr;
    if (!ReadTables(&count, &first, &last)) {
        LoadRefusedHere("the texture records do not hold together");
        DiscardPackedRead();
        return false;
    }
    ResetReferenceTable();

    ThePalette.count = count;
    // Only the first count entries change; later ones keep what they held, including the 255 set
    // above when kSeeThroughIndex is not below count.
    std::memcpy(ThePalette.red, scratch.red, sizeof(int32_t) * count);
    std::memcpy(ThePalette.green, scratch.green, sizeof(int32_t) * count);
    std::memcpy(ThePalette.blue, scratch.blue, sizeof(int32_t) * count);
    std::memcpy(ContrastTable, scratch.contrast, static_cast<size_t>(count));
    std::memcpy(ShadeTable, scratch.shade, kShadeTableBytes);
    EmptyColourCaches();

    // Sets the fields that the reader leaves cleared. The id from the file is replaced by the hash
    // of the name, and sectionOffset stays -1 until InitTextureCache looks it up.
    for (Texture* t = first; t; t = t->next) {
        t->references = 0;
        t->lastUse = -1;
        t->pixelBytes = TexturePixelBytes(t->width, t->height);
        t->pixels = nullptr;
        t->placeholder = 0;
        t->sectionOffset = -1;
        t->streamed = 1;
        t->id = static_cast<int32_t>(HashName(t->name));
    }
    TextureList = {first, last};
    return true;
}

Texture* GetTextureById(int32_t id) {
    if (id == 0) return nullptr;
    for (Texture* t = TextureList.first; t; t = t->next) {
        // A texture with the right id but an unmappable size, such as 640 x 480, is passed over
        // and the caller gets a placeholder.
        if (t->id == id && IsMappableTexture(t)) return AddTextureRef(t);
    }
    char name[32];
    std::snprintf(name, sizeof name, "TextureID=%08X", static_cast<uint32_t>(id));
    Texture* t = CreateTexture(name, kPlaceholderSide, kPlaceholderSide);
    if (!t) return nullptr;
    t->id = id;
    t->placeholder = 1;
    return t;
}

Texture* AddTextureRef(Texture* texture) {
    if (texture) ++texture->references;
    return texture;
}

void ReleaseTexture(Texture* texture) {
    if (!texture) return;
    if (texture->references > 0) --texture->references;
    // Other textures stay in the list at 0, where the cache merely ranks them earlier for
    // eviction.
    if (texture->references == 0 && texture->placeholder) FreeTexture(texture);
}

// Does not look at the reference count. Streamed pixels go through the cache so that its total
// falls with them; owned blocks were never part of that total.
void FreeTexture(Texture* t) {
    if (!t) return;
    FreePropertyList(t->properties);
    if (t->name) PoolFree(t->name, NameBytes(t->name));
    if (t->streamed) {
        DropTexturePixels(t);
    } else {
        PoolFree(t->pixels, t->pixelBytes);
    }
    (t->previous ? t->previous->next : TextureList.first) = t->next;
    (t->next ? t->next->previous : TextureList.last) = t->previous;
    PoolFreeRecord(t);
}

void FreeAllTextures() {
    while (TextureList.first)
        FreeTexture(TextureList.first);
}
