/*
 * Turns 8-bit bitmap files into textures that use the current palette. A load first looks for a
 * texture of the same name; failing that, it reads the file into a temporary image, installs its
 * colours if no texture exists yet, builds the texture and frees the image. The palette has to be
 * in place before the texture is built, because each pixel index is translated to the palette's
 * nearest match at that point.
 */
#include "engine/bmp.h"

#include <cstdio>
#include <cstring>

#include "engine/memory_pool.h"
#include "engine/palette.h"

namespace {

constexpr int32_t kHeaderBytes = 54;
constexpr int32_t kInfoHeaderBytes = 40;

// Assembled byte by byte, lowest first, so the result does not depend on the machine's byte order
// or on alignment.
uint32_t U32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

int32_t Red(uint32_t colour) {
    return static_cast<int32_t>((colour >> 16) & 0xFF);
}
int32_t Green(uint32_t colour) {
    return static_cast<int32_t>((colour >> 8) & 0xFF);
}
int32_t Blue(uint32_t colour) {
    return static_cast<int32_t>(colour & 0xFF);
}

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The loop stops at the first difference or at the end of a, and the last comparison then tells
// whether b ended too: "tex" against "TEXT" compares the terminator with 'T' and fails.
bool SameName(const char* a, const char* b) {
    for (; *a && Upper(*a) == Upper(*b); ++a, ++b) {
    }
    return Upper(*a) == Upper(*b);
}

// The smallest power of two from 32 to 256 that holds the size; 256 for larger.
int32_t MappedSide(int32_t size) {
    int32_t side = 1 << kMinMappedLog2;
    while (side < size && side < (1 << kMaxMappedLog2))
        side *= 2;
    return side;
}

// Closes the file on each way out of the reader, including the early returns.
struct File {
    std::FILE* f;
    ~File() {
        if (f) std::fclose(f);
    }
};

bool ReadAt(std::FILE* f, long offset, void* out, size_t count) {
    return std::fseek(f, offset, SEEK_SET) == 0 && std::fread(out, 1, count, f) == count;
}

// Reads the checked pixel rows, bottom row first, into the image's rows top first.
bool ReadRows(std::FILE* f, long offset, BmpImage* image) {
    // Rows in the file are padded to a multiple of four bytes: a width of 5 takes 8. Only the
    // first width bytes are copied on.
    const int32_t rowBytes = (image->width + 3) & ~3;
    uint8_t row[kMaxBmpWidth + 3];
    if (std::fseek(f, offset, SEEK_SET) != 0) return false;
    for (int32_t r = image->height - 1; r >= 0; --r) {
        if (std::fread(row, 1, static_cast<size_t>(rowBytes), f) != static_cast<size_t>(rowBytes)) {
            return false;
        }
        std::memcpy(image->pixels + r * image->width, row, static_cast<size_t>(image->width));
    }
    return true;
}

}  // namespace

bool ReadBmpFile(const char* path, BmpImage* image) {
    // Cleared before the first check, so a failed read leaves no stale pointer in the image.
    image->pixels = nullptr;
    File file{path ? std::fopen(path, "rb") : nullptr};
    if (!file.f || std::fseek(file.f, 0, SEEK_END) != 0) return false;
    const long fileSize = std::ftell(file.f);
    uint8_t h[kHeaderBytes];
    if (fileSize < kHeaderBytes || !ReadAt(file.f, 0, h, sizeof h)) return false;

    const uint32_t storedSize = U32(h + 2);
    const uint32_t rowOffset = U32(h + 10);
    const auto width = static_cast<int32_t>(U32(h + 18));
    const auto height = static_cast<int32_t>(U32(h + 22));
    const uint32_t coloursUsed = U32(h + 46);
    // Sizes are compared as signed numbers, so a negative height, which marks a file stored top
    // row first, fails height < 1.
    if (h[0] != 'B' || h[1] != 'M' || storedSize > static_cast<uint64_t>(fileSize) ||
        U32(h + 14) != kInfoHeaderBytes || U16(h + 26) != 1 || U16(h + 28) != 8 ||
        U32(h + 30) != 0 || width < 1 || width > kMaxBmpWidth || height < 1 ||
        height > kMaxBmpHeight || coloursUsed > kMaxBmpColours) {
        return false;
    }
    // A count of zero in the header stands for the full 256 colours.
    const int32_t colours = coloursUsed == 0 ? kMaxBmpColours : static_cast<int32_t>(coloursUsed);
    // Summed in 64 bits so that a huge offset cannot wrap past the checks. With 16 colours the
    // table ends at 54 + 64 = 118; rows of a 5 x 3 image starting there end at 118 + 8 * 3 = 142,
    // which the file must reach.
    const int64_t tableEnd = kHeaderBytes + 4 * int64_t{colours};
    const int64_t rowsEnd = int64_t{rowOffset} + int64_t{(width + 3) & ~3} * height;
    if (tableEnd > fileSize || rowOffset < tableEnd || rowsEnd > fileSize) return false;

    uint8_t table[4 * kMaxBmpColours];
    if (!ReadAt(file.f, kHeaderBytes, table, static_cast<size_t>(4 * colours))) return false;
    image->width = width;
    image->height = height;
    image->colourCount = colours;
    // The file holds blue, green, red and a spare byte, which read lowest first gives 0x00RRGGBB
    // once the spare is masked off.
    for (int32_t i = 0; i < colours; ++i)
        image->colours[i] = U32(table + 4 * i) & 0xFFFFFF;

    image->pixels = static_cast<uint8_t*>(PoolAlloc(width * height));
    if (!image->pixels || !ReadRows(file.f, static_cast<long>(rowOffset), image)) {
        FreeBmpImage(image);
        return false;
    }
    return true;
}

void FreeBmpImage(BmpImage* image) {
    // The block's size is worked out again from width and height, so these must not change while
    // the pixels are held.
    PoolFree(image->pixels, image->width * image->height);
    image->pixels = nullptr;
}

void SetBmpPalette(const BmpImage& image) {
    int32_t red[kMaxBmpColours], green[kMaxBmpColours], blue[kMaxBmpColours];
    for (int32_t i = 0; i < image.colourCount; ++i) {
        red[i] = Red(image.colours[i]);
        green[i] = Green(image.colours[i]);
        blue[i] = Blue(image.colours[i]);
    }
    SetPalette(image.colourCount, red, green, blue);
}

Texture* CreateBmpTexture(const BmpImage& image, const char* name, bool powerOfTwo) {
    if (!name || !image.pixels || image.width < 1 || image.width > kMaxBmpWidth ||
        image.height < 1 || image.height > kMaxBmpHeight) {
        return nullptr;
    }
    const int32_t w = powerOfTwo ? MappedSide(image.width) : image.width;
    const int32_t h = powerOfTwo ? MappedSide(image.height) : image.height;
    Texture* t = CreateTexture(name, w, h);
    if (!t) return nullptr;

    // Covers all 256 indices, since a pixel may hold an index beyond the image's colour count;
    // those are matched as black and do not affect remapLevel.
    uint8_t remap[kPaletteSize];
    bool renumbered = false;
    bool recoloured = false;
    for (int32_t i = 0; i < kPaletteSize; ++i) {
        const uint32_t colour = i < image.colourCount ? image.colours[i] : 0;
        const int32_t to = MatchColour(Red(colour), Green(colour), Blue(colour));
        remap[i] = static_cast<uint8_t>(to);
        if (i >= image.colourCount) continue;
        renumbered = renumbered || to != i;
        recoloured = recoloured || ThePalette.red[to] != Red(colour) ||
                     ThePalette.green[to] != Green(colour) || ThePalette.blue[to] != Blue(colour);
    }
    // 2 when some colour has no exact match in the palette, 1 when the colours are exact but some
    // index moved, 0 when the indices carry over unchanged.
    t->remapLevel = recoloured ? 2 : (renumbered ? 1 : 0);
    // Matching could have moved the see-through index to another entry of like colour; a name
    // starting with '!' keeps it fixed.
    if (name[0] == '!') remap[kSeeThroughIndex] = kSeeThroughIndex;

    // Nearest neighbour: image row r covers texture rows r h / height up to (r + 1) h / height,
    // and likewise for columns.
    int16_t column[kMaxTextureSide];
    // The ranges meet without gaps, so each entry up to w is filled. Widening 3 columns to 32
    // gives 0 to 9, 10 to 20 and 21 to 31; when shrinking, some ranges are empty and those columns
    // drop out.
    for (int32_t c = 0; c < image.width; ++c) {
        for (int32_t x = c * w / image.width; x < (c + 1) * w / image.width; ++x) {
            column[x] = static_cast<int16_t>(c);
        }
    }
    for (int32_t r = 0; r < image.height; ++r) {
        const uint8_t* source = image.pixels + r * image.width;
        for (int32_t y = r * h / image.height; y < (r + 1) * h / image.height; ++y) {
            uint8_t* target = t->pixels + y * w;
            for (int32_t x = 0; x < w; ++x)
                target[x] = remap[source[column[x]]];
        }
    }
    if (powerOfTwo) BuildMipmaps(t);
    return t;
}

Texture* LoadBmpTexture(const char* path, bool powerOfTwo) {
    if (!path || std::strlen(path) > static_cast<size_t>(kMaxBmpPathLength)) return nullptr;
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '\\' || *p == '/') name = p + 1;
    }
    // Only the last part of the path is compared, without regard to case: "a/wall.bmp" and
    // "b/WALL.BMP" share one texture.
    for (Texture* t = TextureList.first; t; t = t->next) {
        if (SameName(t->name, name)) return AddTextureRef(t);
    }
    BmpImage image;
    if (!ReadBmpFile(path, &image)) return nullptr;
    // Only while the list is empty, as existing textures hold indices into the current palette.
    if (!TextureList.first) SetBmpPalette(image);
    Texture* t = CreateBmpTexture(image, name, powerOfTwo);
    FreeBmpImage(&image);
    return t;
}

Texture* LoadTexture(const char* path) {
    return LoadBmpTexture(path, true);
}
