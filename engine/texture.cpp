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

constexpr int32_t kPlaceholderSide = 32;
constexpr int32_t kSquareSides[] = {16, 8, 4, 2, 1};

int32_t NameBytes(const char* name) {
    return static_cast<int32_t>(std::strlen(name)) + 1;
}

// The smallest k with 2^k >= size.
int32_t CeilLog2(int32_t size) {
    int32_t k = 0;
    while (k < 30 && (int32_t{1} << k) < size)
        ++k;
    return k;
}

bool SideInRange(int32_t side) {
    return side >= kMinTextureSide && side <= kMaxTextureSide;
}

int32_t SumOfColours(const int32_t* channel, const uint8_t* indices, int32_t n) {
    int32_t sum = 0;
    for (int32_t i = 0; i < n; ++i)
        sum += channel[indices[i]];
    return sum;
}

// One texel of a halved level from its 2 x 2 block, taken top-left, bottom-left, top-right,
// bottom-right: see-through only when the whole block is.
uint8_t HalvedTexel(uint8_t block[4]) {
    int32_t first = -1;
    for (int32_t i = 0; i < 4 && first < 0; ++i) {
        if (block[i] != kSeeThroughIndex) first = i;
    }
    if (first < 0) return static_cast<uint8_t>(kSeeThroughIndex);
    for (int32_t i = 0; i < 4; ++i) {
        if (block[i] == kSeeThroughIndex) block[i] = block[first];
    }
    const Palette& p = ThePalette;
    return static_cast<uint8_t>(MatchColour((SumOfColours(p.red, block, 4) + 2) / 4,
                                            (SumOfColours(p.green, block, 4) + 2) / 4,
                                            (SumOfColours(p.blue, block, 4) + 2) / 4));
}

void BuildHalvedLevel(const uint8_t* source, int32_t width, int32_t height, uint8_t* target) {
    const int32_t halfWidth = width / 2;
    for (int32_t r = 0; r < height / 2; ++r) {
        const uint8_t* top = source + 2 * r * width;
        const uint8_t* bottom = top + width;
        for (int32_t c = 0; c < halfWidth; ++c) {
            uint8_t block[4] = {top[2 * c], bottom[2 * c], top[2 * c + 1], bottom[2 * c + 1]};
            target[r * halfWidth + c] = HalvedTexel(block);
        }
    }
}

// The opaque level-0 texels of each cell of a 16 x 16 grid over the texture: their count and the
// sums of their colours. Cell row r holds the rows r h / 16 up to (r + 1) h / 16, and likewise
// for columns, so that the area of each texel of a square level of side s is whole cells.
struct CellSums {
    int32_t n, red, green, blue;
};
constexpr int32_t kCells = 16;

void SumCells(const uint8_t* level0, int32_t width, int32_t height,
              CellSums (&cells)[kCells][kCells]) {
    std::memset(cells, 0, sizeof cells);
    int32_t columnCell[kMaxTextureSide];
    for (int32_t c = 0; c < kCells; ++c) {
        for (int32_t x = c * width / kCells; x < (c + 1) * width / kCells; ++x)
            columnCell[x] = c;
    }
    for (int32_t r = 0; r < kCells; ++r) {
        for (int32_t y = r * height / kCells; y < (r + 1) * height / kCells; ++y) {
            const uint8_t* row = level0 + y * width;
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t texel = row[x];
                if (texel == kSeeThroughIndex) continue;
                CellSums& cell = cells[r][columnCell[x]];
                ++cell.n;
                cell.red += ThePalette.red[texel];
                cell.green += ThePalette.green[texel];
                cell.blue += ThePalette.blue[texel];
            }
        }
    }
}

// Texel (r, c) of a square level of side s averages the opaque level-0 texels of its area, the
// cells (r, c) k .. (r + 1) k - 1 with k = 16 / s.
uint8_t SquareTexel(const CellSums (&cells)[kCells][kCells], int32_t s, int32_t r, int32_t c) {
    const int32_t k = kCells / s;
    int32_t n = 0, red = 0, green = 0, blue = 0;
    for (int32_t y = r * k; y < (r + 1) * k; ++y) {
        for (int32_t x = c * k; x < (c + 1) * k; ++x) {
            n += cells[y][x].n;
            red += cells[y][x].red;
            green += cells[y][x].green;
            blue += cells[y][x].blue;
        }
    }
    if (n == 0) return static_cast<uint8_t>(kSeeThroughIndex);
    return static_cast<uint8_t>(
        MatchColour((red + n / 2) / n, (green + n / 2) / n, (blue + n / 2) / n));
}

// A record with every field cleared.
Texture* NewTextureRecord() {
    auto* texture = PoolAllocRecord<Texture>();
    if (texture) std::memset(texture, 0, sizeof(Texture));
    return texture;
}

}  // namespace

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
    while (width > kMinTextureSide && height > kMinTextureSide) {
        width /= 2;
        height /= 2;
        if (width < kMinTextureSide || height < kMinTextureSide) return false;
    }
    return true;
}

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
    FreeAllTextures();
    PlaceShadeTable();
    ThePalette.red[kSeeThroughIndex] = ThePalette.green[kSeeThroughIndex] =
        ThePalette.blue[kSeeThroughIndex] = 255;
    EmptyColourCaches();

    ResetReferenceTable();
    int32_t count = 0;
    Texture* first = nullptr;
    Texture* last = nullptr;
    if (!ReadTables(&count, &first, &last)) {
        LoadRefusedHere("the texture records do not hold together");
        DiscardPackedRead();
        return false;
    }
    FreeReferenceTable();

    ThePalette.count = count;
    std::memcpy(ThePalette.red, scratch.red, sizeof(int32_t) * count);
    std::memcpy(ThePalette.green, scratch.green, sizeof(int32_t) * count);
    std::memcpy(ThePalette.blue, scratch.blue, sizeof(int32_t) * count);
    std::memcpy(ContrastTable, scratch.contrast, static_cast<size_t>(count));
    std::memcpy(ShadeTable, scratch.shade, kShadeTableBytes);
    EmptyColourCaches();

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
    if (texture->references == 0 && texture->placeholder) FreeTexture(texture);
}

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

void BuildMipmaps(Texture* t) {
    if (!t || !t->pixels || !MipLevelsFit(t->width, t->height) ||
        t->pixelBytes != TexturePixelBytes(t->width, t->height)) {
        return;
    }
    // A texture of one colour, as every new one is, has levels of one colour each: a texel of each
    // is worked out in the order the levels are built, which asks the colour caches the same.
    const size_t level0Bytes = static_cast<size_t>(t->width) * static_cast<size_t>(t->height);
    const bool uniform = std::memcmp(t->pixels, t->pixels + 1, level0Bytes - 1) == 0;
    uint8_t* level = t->pixels;
    int32_t width = t->width;
    int32_t height = t->height;
    uint8_t texel = t->pixels[0];
    while (width > kMinTextureSide && height > kMinTextureSide) {
        uint8_t* next = level + width * height;
        if (uniform) {
            uint8_t block[4] = {texel, texel, texel, texel};
            texel = HalvedTexel(block);
            std::memset(next, texel, static_cast<size_t>((width / 2) * (height / 2)));
        } else {
            BuildHalvedLevel(level, width, height, next);
        }
        level = next;
        width /= 2;
        height /= 2;
    }
    uint8_t* square = t->pixels + t->pixelBytes - kSquareLevelBytes;
    if (uniform) {
        uint8_t block[4] = {t->pixels[0], t->pixels[0], t->pixels[0], t->pixels[0]};
        std::memset(square, HalvedTexel(block), kSquareLevelBytes);
        return;
    }
    CellSums cells[kCells][kCells];
    SumCells(t->pixels, t->width, t->height, cells);
    for (const int32_t s : kSquareSides) {
        for (int32_t r = 0; r < s; ++r) {
            for (int32_t c = 0; c < s; ++c)
                square[r * s + c] = SquareTexel(cells, s, r, c);
        }
        square += s * s;
    }
}
